// The test programs' side of update_host.py: its control routes, and files read whole.
#pragma once

#include <string>

// A control route of the update host on 127.0.0.1:port, fetched without any cache;
// "(no session)" or "(no answer)" when it cannot be asked.
std::string AskUpdateHost(const std::string& port, const std::string& route);

// The whole file; "" when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
