#pragma once
// What the window offers beyond its designed behaviour: keys, feedback during and after a post,
// find bars, a formatted view of the response, file drops on the editors, the editor of the
// request headers and the connection settings. Each lives in a unit of its own; this installs them all on a
// freshly built window.
class TForm1;

void InstallWindowExtras(TForm1* form);
