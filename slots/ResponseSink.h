#pragma once
// The body of a post's reply streamed into the slot's response file as it arrives: the window and
// wynpost both post through it, so the reply is on the disk (in the save's temporary file) by the
// time it has arrived, and only the tail is left to sync.
#include "net/HttpClient.h"
#include "platform/core/TextFile.h"

class TResponseSink final : public THttpBodySink {
public:
    explicit TResponseSink(QString fileName) : FSave(std::move(fileName)) {}

    bool Write(QByteArrayView bytes) override { return FSave.Write(bytes); }
    QString ErrorText() const override { return FSave.ErrorText(); }

    // Puts the received body in the file's place, once the post has succeeded. Throws EFileError
    // "Cannot create file NAME", also when a piece could not be written. Without it, the earlier
    // file stays as it was and the temporary file goes with the sink.
    void Commit() { FSave.Commit(); }

private:
    TFileSave FSave;
};
