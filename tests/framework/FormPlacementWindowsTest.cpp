// Windows: the placement lives in the registry itself, under the key
// HKEY_CURRENT_USER\SOFTWARE\keLdor\(executable base name)\(form name), as REG_DWORD values y, x, Height and
// Width and REG_SZ grid lists, read and written here with the registry's own calls. (TestEnv gives each test
// a HKEY_CURRENT_USER of its own for the process.)
#include "framework/ApplicationWorkUnit.h"
#include "platform/Controls.h"
#include "platform/Grids.h"
#include "tests/support/core/TestEnv.h"

#include <QDir>
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace {

const wchar_t KKey[] = L"SOFTWARE\\keLdor\\Poster\\Form1";

// Top, left, height and width.
using Bounds = std::array<int, 4>;

std::unique_ptr<TForm> MakeForm(const Bounds& b)
{
    auto form = std::make_unique<TForm>();
    form->setObjectName(QStringLiteral("Form1"));
    form->SetOuterBounds(b[1], b[0], b[3], b[2]);
    form->Make<TDrawGrid>(form.get(), "DrawGrid1")->SetColCount(3);
    return form;
}

Bounds BoundsOf(const TForm& form)
{
    return {form.Top(), form.Left(), form.Height(), form.Width()};
}

// The value's registry type and its data as a 32-bit number, read with the registry's own call.
std::optional<std::pair<DWORD, DWORD>> RawDword(const wchar_t* name)
{
    DWORD type = 0, data = 0, size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, KKey, name, RRF_RT_ANY, &type, &data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::make_pair(type, data);
}

std::optional<std::wstring> RawText(const wchar_t* name)
{
    wchar_t data[256] = {};
    DWORD type = 0, size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, KKey, name, RRF_RT_REG_SZ, &type, data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

void SetRawDword(const wchar_t* name, DWORD value)
{
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, KKey, name, REG_DWORD, &value, sizeof value), ERROR_SUCCESS);
}

class FormPlacementWindows : public ::testing::Test {
protected:
    TestEnv Env;
    // As the system names it: a drive letter and backslashes.
    const QString Exe = QDir::toNativeSeparators(Env.Path(QStringLiteral("Tools/Poster.exe")));
};

TEST_F(FormPlacementWindows, TheBoundsAreREG_DWORDValuesInTheKeyOfTheExecutablesBaseName)
{
    ASSERT_EQ(Exe.mid(1, 2), QStringLiteral(":\\"));
    auto form = MakeForm({-20, 130, 300, 410});  // a top edge above the screen is stored as it is
    SaveFormPlacement(Exe, form.get());
    const std::pair<const wchar_t*, int> expected[] = {
        {L"y", -20}, {L"x", 130}, {L"Height", 300}, {L"Width", 410}};
    for (const auto& [name, value] : expected) {
        const auto raw = RawDword(name);
        ASSERT_TRUE(raw.has_value()) << QString::fromWCharArray(name).toStdString();
        EXPECT_EQ(raw->first, DWORD(REG_DWORD)) << QString::fromWCharArray(name).toStdString();
        EXPECT_EQ(qint32(raw->second), value) << QString::fromWCharArray(name).toStdString();
    }
    EXPECT_EQ(RawText(L"GridDrawGrid1"), std::wstring(L"64,64,64"));
    // Nothing under the folder's or the extension's name.
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\keLdor\\Poster.exe", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\keLdor\\Tools", 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(FormPlacementWindows, ValuesAnotherProgramWroteAreRead)
{
    SetRawDword(L"y", 40);
    SetRawDword(L"x", DWORD(-70));  // a signed 32-bit value
    SetRawDword(L"Height", 350);
    SetRawDword(L"Width", 460);
    const wchar_t grid[] = L"50,60";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, KKey, L"GridDrawGrid1", REG_SZ, grid, sizeof grid),
              ERROR_SUCCESS);
    auto form = MakeForm({80, 100, 300, 400});
    // The key is found whatever the letter case of the executable's name.
    RestoreFormPlacement(Exe.toUpper(), form.get());
    EXPECT_EQ(BoundsOf(*form), (Bounds{40, -70, 350, 460}));
    auto* g = form->findChild<TDrawGrid*>(QStringLiteral("DrawGrid1"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->ColWidths(0), 50);
    EXPECT_EQ(g->ColWidths(1), 60);
}

// A value of another registry type is no integer: the reading ends there.
TEST_F(FormPlacementWindows, AValueOfAnotherTypeEndsTheReading)
{
    SetRawDword(L"y", 40);
    SetRawDword(L"x", 70);
    const wchar_t text[] = L"350";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, KKey, L"Height", REG_SZ, text, sizeof text), ERROR_SUCCESS);
    SetRawDword(L"Width", 460);
    auto form = MakeForm({80, 100, 300, 400});
    RestoreFormPlacement(Exe, form.get());
    EXPECT_EQ(BoundsOf(*form), (Bounds{40, 70, 300, 400}));

    const quint64 wide = 350;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, KKey, L"Height", REG_QWORD, &wide, sizeof wide),
              ERROR_SUCCESS);
    auto again = MakeForm({80, 100, 300, 400});
    RestoreFormPlacement(Exe, again.get());
    EXPECT_EQ(BoundsOf(*again), (Bounds{40, 70, 300, 400}));
}

}  // namespace
