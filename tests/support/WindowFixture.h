#pragma once
// A fresh main window per test, in its own working directory and config home, with the error
// box recorded instead of shown.
#include "app/HTTPXMLPostUnit.h"
#include "platform/Application.h"
#include "tests/support/TestEnv.h"

#include <QStringList>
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
    TForm1& OpenWindow()
    {
        Window = std::make_unique<TForm1>();
        Form1 = Window.get();
        return *Window;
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
