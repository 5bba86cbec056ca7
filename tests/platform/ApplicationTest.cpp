#include "platform/Application.h"
#include "platform/Exception.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(Application, ErrorBoxAppendsAFullStopAfterCharactersAboveIt)
{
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
    Application->SetErrorBoxHook(nullptr);
}

TEST(Application, DefaultErrorBoxIsAModalStopBoxWithTheTitle)
{
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    Application->ShowException(QStringLiteral("Socket Error # 10061\r\nConnection refused."));
    EXPECT_EQ(title, Application->Title());
    EXPECT_EQ(text, QStringLiteral("Socket Error # 10061\r\nConnection refused."));
    EXPECT_EQ(icon, QMessageBox::Critical);
}

}  // namespace
