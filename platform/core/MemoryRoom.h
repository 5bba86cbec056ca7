#pragma once
// How much more memory the process may take before an allocation fails: what its address-space
// and data limits leave, and what the system has available. Code that would otherwise fail deep
// inside a library that does not survive an allocation failure (a text document) sizes its work
// by it beforehand.
#include <QtGlobal>

// Bytes the process may still map; -1 when nothing known bounds it.
qint64 MemoryRoom();
