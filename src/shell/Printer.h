#pragma once
// PrinterAvailable lives with the other widget seams.
#include "reports/WidgetSeam.h"
