#pragma once
// The oldest record layout of the link: a 287-byte header followed by the 16-bit samples of up
// to two channels. Device kinds 10 (Orsel-2), 50 (Nivra-SK, with its power records and their
// tacho marks) and 60 (Vuz-Odera, time signals only, header checksum checked).
#include "IMPORT/convert/Converter.h"

constexpr int kTwoChannelHeaderSize = 287;

TConvertResult ImportOrsel2File(const TConvertInput &input, TConvertSink &sink);
TConvertResult ImportNivraSKFile(const TConvertInput &input, TConvertSink &sink);
TConvertResult ImportVikAntesFile(const TConvertInput &input, TConvertSink &sink);
