#pragma once
// Keys of the window: Ctrl+Enter posts or stops a waiting post, Escape stops it, Ctrl+S saves,
// Ctrl+PageUp and Ctrl+PageDown go to the previous and next slot through the track bar. Each
// key goes through the control it stands for, so it does exactly what that control does.
class TForm1;

void InstallWindowKeys(TForm1* form);

// The controls' tooltips naming their keys, shown while no post waits.
extern const char* const PostKeyTip;
extern const char* const SaveKeyTip;
extern const char* const SlotKeyTip;
