// The number rules of the resource editor, free of any window: what the boxes show, what a
// save writes, which typed characters a box takes and how it rewrites itself on losing focus.
#pragma once

#include <cstdint>

#include "text/text.h"

// The gold counter (stored in tenths) as its box shows it: 12345 shows 1234.5, -1 shows -0.1.
Text GoldTextFromCounter(std::int32_t tenths);

// The gold box's text as tenths, truncated toward zero without losing a tenth to binary
// rounding (1234.5 gives 12345, 2.3 gives 23, 12.95 gives 129); the low 32 bits are kept.
std::int32_t GoldTenthsFromText(const Text& boxText);

// A spirits or stones box's text as the counter: truncated toward zero, low 32 bits kept.
std::int32_t CounterFromText(const Text& boxText);

// Whether a character typed into a number box is let through: control characters (Backspace,
// the clipboard shortcuts) and the digits, "-" and ".".
bool IsAcceptedNumberChar(unsigned int charCode);

// The text a number box is rewritten to when it loses focus: its leading number in the real
// form, and empty for zero (12.50 gives 12.5, 007 gives 7, "-" and "0" give "").
Text ReformattedNumberText(const Text& boxText);
