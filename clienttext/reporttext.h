#pragma once
// The client's reading of a position report "#ist,soll": plain C++, no Qt.
#include <string_view>

#include "inttext.h"

struct ReportText {
  IntText ist;   // the number before the first comma
  IntText soll;  // the number after it (not valid without a comma); only read when
                 // `ist` is valid, otherwise {false, 0}
};

// Reads the last report of `text`, which begins with "#": everything up to and including
// the last "#" is dropped, then the numbers are read with the integer text form: the one
// before the first comma (the first 255 characters without a comma), and at most 255
// characters after it.
ReportText ReadReportText(std::string_view text);
