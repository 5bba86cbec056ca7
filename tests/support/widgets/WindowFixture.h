#pragma once
// A fresh main window per test, in its own working directory and config home, with the error
// box recorded instead of shown.
#include "app/HTTPXMLPostUnit.h"
#include "app/extras/WindowExtras.h"
#include "platform/Application.h"
#include "tests/support/core/TestEnv.h"

#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Application->SetErrorBoxHook([this](const QString& text) { Errors << text; });
    }
    void TearDown() override
    {
        CloseWindow();
        Application->SetErrorBoxHook(nullptr);
    }
    // The window as the program opens it: the designed form with its extras installed.
    TForm1& OpenWindow()
    {
        TForm1& w = OpenBareWindow();
        InstallWindowExtras(&w);
        return w;
    }
    // The designed form alone, without keys, feedback, find bars, XML view or drops.
    TForm1& OpenBareWindow()
    {
        Window = std::make_unique<TForm1>();
        Form1 = Window.get();
        return *Window;
    }
    // The window of the slot files as they stand, shown and active.
    TForm1& ShowWindow()
    {
        TForm1& w = OpenWindow();
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }
    // The same, with its response in the editor.
    TForm1& ShowFilledWindow()
    {
        TForm1& w = ShowWindow();
        EXPECT_TRUE(WaitUntil([&] { return !w.Memo1->Loading(); }));
        return w;
    }
    // Types text at the end of the field, as a user who clicked into it would.
    static void TypeInto(QWidget* field, const QString& text)
    {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }
    void CloseWindow()
    {
        if (!Window) return;
        Window->close();
        Window.reset();
        Form1 = nullptr;
    }

    TestEnv Env;
    QStringList Errors;
    std::unique_ptr<TForm1> Window;
};
