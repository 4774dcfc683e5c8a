#pragma once

namespace TRX {

[[noreturn]] void TRXQuit(int status = 1, const char* file = nullptr, unsigned line = 0);

}
