// Symbol visibility of the engine library. The library is built with hidden visibility,
// so only what is marked ORVASTA_API is exported: the engine class, its factory and the
// error type a host catches.
#pragma once

#define ORVASTA_API __attribute__((visibility("default")))
