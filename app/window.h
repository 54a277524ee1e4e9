#pragma once

#include <string>

// Shows the page at address in the program's window and returns when the
// window closes. Where no window can be had, hands the address to the
// default browser and serves for ever.
void runUI(const std::string& address);
