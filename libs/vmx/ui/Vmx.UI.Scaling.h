#pragma once
// Screen density routines: the scale percent and icon sizes that follow the horizontal DPI.
namespace vmx {

// Pure functions of a DPI value, so the steps are testable without a screen.
int ScalePercentForDpi(int dpi);
int SmallIconSizeForDpi(int dpi);
int LargeIconSizeForDpi(int dpi);

// The primary screen's horizontal DPI, read once on first use (96 without a screen).
int ScreenHorzDpi();
int ScalePercent();
// Value scaled by the screen's percent, rounded to nearest.
int ScaleValue(int value);
int GetSmallIconSize();
int GetLargeIconSize();

// Value × numerator / denominator rounded to nearest, halves away from zero; -1 for a zero
// denominator, as the dialog-unit arithmetic expects.
int MulDiv(int value, int numerator, int denominator);

} // namespace vmx
