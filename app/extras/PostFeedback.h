#pragma once
// Feedback on a post: while it waits, a busy cursor over the response editor and the "Stop"
// button's tooltip telling the bytes received and the time so far; after it, the tooltip of the
// response caption telling the status line, the reply's size and the time the exchange took.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class TForm1;

class TPostFeedback : public QObject {
    Q_OBJECT
public:
    explicit TPostFeedback(TForm1* form);

    // The texts, for a wait of ms milliseconds.
    static QString WaitTip(qint64 bytes, qint64 ms);
    static QString RepliedTip(const QString& statusLine, qint64 bodySize, const QString& error, qint64 ms);
    static QString StoppedTip(qint64 bytes, qint64 ms);

private:
    void Started();
    void Replied(const QString& statusLine, qint64 bodySize, const QString& error);
    void Ended();
    void ShowWait();

    TForm1* FForm;
    QElapsedTimer FClock;
    QTimer FTick;
    QString FIdleTip;  // the button's tooltip before the post
    qint64 FBytes = 0;
    bool FWaiting = false;
    bool FReplied = false;
};

void InstallPostFeedback(TForm1* form);
