// What the shared library offers a host. Its code is compiled with hidden
// visibility, so a class or function is seen from outside only when its
// declaration carries VUSK_API; the installed headers' classes and calls do,
// and the linker's export list (cmake/vusk.map) keeps everything else in.
#pragma once

#define VUSK_API __attribute__((visibility("default")))
