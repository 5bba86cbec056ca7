/*
 * Shows the course of a post in tooltips and the mouse cursor, driven by the form's signals.
 * Started begins the clock and the tick, and ShowWait renews the button's tip on each tick and
 * each progress signal. Replied writes the outcome on the label, and Ended puts the button and
 * cursor back. FWaiting spans Started to Ended, and signals outside it change no tip.
 */
#include "app/extras/PostFeedback.h"

#include "app/HTTPXMLPostUnit.h"

namespace {

constexpr int KTickMs = 250;  // the tooltip's clock is as fine as the window's wait slices

QString Seconds(qint64 ms)
{
    // Two decimals: 1234 ms gives "1.23 s".
    return QString::number(double(ms) / 1000.0, 'f', 2) + QStringLiteral(" s");
}

QString Bytes(qint64 n)
{
    return n == 1 ? QStringLiteral("1 byte") : QString::number(n) + QStringLiteral(" bytes");
}

}  // namespace

TPostFeedback::TPostFeedback(TForm1* form) : QObject(form), FForm(form)
{
    FTick.setInterval(KTickMs);
    connect(&FTick, &QTimer::timeout, this, &TPostFeedback::ShowWait);
    connect(form, &TForm1::PostStarted, this, &TPostFeedback::Started);
    connect(form, &TForm1::PostProgress, this, [this](qint64 bytes) {
        // The signal's number replaces the count rather than adding to it.
        FBytes = bytes;
        ShowWait();
    });
    connect(form, &TForm1::PostReplied, this, &TPostFeedback::Replied);
    connect(form, &TForm1::PostEnded, this, &TPostFeedback::Ended);
}

QString TPostFeedback::WaitTip(qint64 bytes, qint64 ms)
{
    return QStringLiteral("Stop the post (Ctrl+Enter or Escape): ") + Bytes(bytes) +
           QStringLiteral(" received in ") + Seconds(ms);
}

QString TPostFeedback::RepliedTip(const QString& statusLine, qint64 bodySize, const QString& error, qint64 ms)
{
    const QString status = statusLine.isEmpty() ? QStringLiteral("No reply") : statusLine;
    // Without an error the size is given, with one only the reason. An empty status line and the
    // error "Timed out" after 5000 ms give "Failed: Timed out after 5.00 s".
    if (error.isEmpty())
        return status + QStringLiteral(": ") + Bytes(bodySize) + QStringLiteral(" in ") + Seconds(ms);
    // A failure's own text says more than a missing status line; its first line is enough here.
    const QString why = statusLine.isEmpty() ? error.section(u'\n', 0, 0).trimmed() : status;
    return QStringLiteral("Failed: ") + why + QStringLiteral(" after ") + Seconds(ms);
}

QString TPostFeedback::StoppedTip(qint64 bytes, qint64 ms)
{
    return QStringLiteral("Stopped after ") + Seconds(ms) + QStringLiteral(", ") + Bytes(bytes) +
           QStringLiteral(" received");
}

void TPostFeedback::Started()
{
    FClock.start();
    // Whatever the button said before the post (its keys, if they are installed) comes back after.
    FIdleTip = FForm->Button1->toolTip();
    FBytes = 0;
    FWaiting = true;
    FReplied = false;
    FForm->Memo1->viewport()->setCursor(Qt::BusyCursor);
    ShowWait();
    FTick.start();
}

void TPostFeedback::ShowWait()
{
    if (FWaiting) FForm->Button1->setToolTip(WaitTip(FBytes, FClock.elapsed()));
}

void TPostFeedback::Replied(const QString& statusLine, qint64 bodySize, const QString& error)
{
    if (!FWaiting) return;
    // Keeps Ended from putting the stopped text over this one. FWaiting stays set, so the button
    // goes on showing the wait until Ended.
    FReplied = true;
    FForm->Label1->setToolTip(RepliedTip(statusLine, bodySize, error, FClock.elapsed()));
}

void TPostFeedback::Ended()
{
    if (!FWaiting) return;
    FWaiting = false;
    FTick.stop();
    // An end with no reply before it counts as stopped, with the bytes last reported.
    if (!FReplied) FForm->Label1->setToolTip(StoppedTip(FBytes, FClock.elapsed()));
    FForm->Memo1->viewport()->setCursor(Qt::IBeamCursor);
    // Comes after FWaiting is cleared and the tick stopped, so no later ShowWait can overwrite the
    // restored tip.
    FForm->Button1->setToolTip(FIdleTip);
}

void InstallPostFeedback(TForm1* form)
{
    new TPostFeedback(form);
}
