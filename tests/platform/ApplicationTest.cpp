/*
 * Checks how a failure becomes the message a user sees: its text gets a closing full stop where
 * needed, an exception escaping a guarded function reaches the error box, and the box itself is
 * modal with a stop icon. The last two tests share the global Application, so the hook set by one
 * has to be taken out before the other can see the real box.
 */
#include "platform/Application.h"
#include "platform/core/Exception.h"

#include "tests/support/widgets/ModalAnswer.h"

#include <QApplication>
#include <QStyle>
#include <gtest/gtest.h>

namespace {

TEST(Application, ErrorBoxAppendsAFullStopAfterCharactersAboveIt)
{
    // The last character decides by its code: '/' (47) and letters lie above '.' (46) and get a
    // full stop, '-' (45) and ')' (41) do not.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Cannot create file a.txt"), QStringLiteral("Cannot create file a.txt.")},
        {QStringLiteral("Host not found."), QStringLiteral("Host not found.")},
        {QStringLiteral("HTTP/1.1 404 Not Found"), QStringLiteral("HTTP/1.1 404 Not Found.")},
        {QStringLiteral("ends in -"), QStringLiteral("ends in -")},
        {QStringLiteral("ends in /"), QStringLiteral("ends in /.")},
        {QStringLiteral("ends in )"), QStringLiteral("ends in )")},
        {QString(), QString()},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(TApplication::ErrorBoxText(in), out) << in.toStdString();
}

TEST(Application, GuardHandsAnEscapingFailureToTheErrorBox)
{
    QString shown;
    Application->SetErrorBoxHook([&](const QString& text) { shown = text; });
    EXPECT_FALSE(Application->Guard([] { throw Exception(QStringLiteral("Boom")); }));
    EXPECT_EQ(shown, QStringLiteral("Boom."));
    EXPECT_TRUE(Application->Guard([] {}));
    // The hook refers to a local variable, so it must not outlast the test.
    Application->SetErrorBoxHook(nullptr);
}

TEST(Application, DefaultErrorBoxIsAModalStopBoxWithTheTitle)
{
    // Set up first, since ShowException returns only after the box is closed.
    ModalAnswer answer(ModalAction::ClickButton(QStringLiteral("OK")));
    Application->ShowException(QStringLiteral("Socket Error # 10061\r\nConnection refused."));
    ASSERT_TRUE(answer.Done()) << answer.Error().toStdString();
    const ModalSeen& seen = answer.Seen();
    EXPECT_EQ(seen.Title, QStringLiteral("Wyn HTML XML Post"));
    EXPECT_EQ(seen.Text, QStringLiteral("Socket Error # 10061\r\nConnection refused."));
    EXPECT_EQ(seen.Buttons, QStringList{QStringLiteral("OK")});
    ASSERT_FALSE(seen.Icon.isNull());
    const int size = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    const QImage stop =
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size, size).toImage();
    EXPECT_EQ(seen.Icon.convertToFormat(QImage::Format_ARGB32), stop.convertToFormat(QImage::Format_ARGB32));
}

}  // namespace
