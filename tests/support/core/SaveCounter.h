#pragma once
// Counts the saves of one file as the kernel reports them: a replace is a rename onto the name, a
// write in place a close after writing. Counted from the folder's change events, not from times.
#include <QString>

class TSaveCounter {
public:
    // Watches the folder of fileName from now on; the folder must exist.
    explicit TSaveCounter(const QString& fileName);
    ~TSaveCounter();
    TSaveCounter(const TSaveCounter&) = delete;
    TSaveCounter& operator=(const TSaveCounter&) = delete;

    // Saves of the file since the counter was made; -1 when it cannot watch.
    int Saves();

private:
    int FFd = -1;
    QByteArray FName;
    int FSaves = 0;
};
