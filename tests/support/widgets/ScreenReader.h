#pragma once
// A screen reader as the widgets see one, off-screen: accessibility is on for the process (as
// the platform switches it on when a reader runs) and every update the widgets send is recorded,
// with the size of the text it carries. An inner one records while it lives; the outer one then
// goes on. WYN_TEST_SCREEN_READER=1 runs every widget test with one.
#include <QAccessible>
#include <QPointer>
#include <vector>

class TScreenReader {
public:
    struct TUpdate {
        QAccessible::Event Type = QAccessible::InvalidEvent;
        QPointer<QObject> Object;
        int Position = -1;    // of a text change
        QString Text;         // inserted by a text change
        qsizetype Chars = 0;  // of text carried, inserted and removed
    };

    TScreenReader();
    ~TScreenReader();
    TScreenReader(const TScreenReader&) = delete;
    TScreenReader& operator=(const TScreenReader&) = delete;

    // The text changes sent for the object, in order.
    std::vector<TUpdate> TextChanges(const QObject* object) const;

    std::vector<TUpdate> Updates;

private:
    TScreenReader* FOuter;
};
