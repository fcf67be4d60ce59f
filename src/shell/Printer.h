#pragma once

// True when the system has a default printer; otherwise tells the user so (an error message
// with an OK button) and answers false.
bool PrinterAvailable();
