#pragma once
// Fractional spin boxes take '.' and ',' alike as the decimal separator, as every number field of
// the program does: the program runs in the Russian locale, whose separator is ',', while the
// keypad and many keyboard layouts give '.', which the spin box would drop without a word.

// Hands either separator key, typed into a spin box of fractional numbers anywhere in the
// application, on as that box's own separator. Installed once; later calls do nothing.
void InstallDecimalSeparatorKeys();
