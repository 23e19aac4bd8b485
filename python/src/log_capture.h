#pragma once
// The engine's warnings during a call from Python, kept for the caller to raise as Python
// warnings once the call is done (the engine's threads never touch the interpreter).

#include <string>
#include <vector>

namespace tuq::python {

// Installs the process-wide sink that keeps every warning and error the engine emits.
void capture_warnings();

// The warnings kept since the last call, oldest first; the list starts empty again.
std::vector<std::string> take_warnings();

}  // namespace tuq::python
