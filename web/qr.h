// The pairing address as a QR code on a terminal, in the builds that link
// libqrencode (VANTREL_WEB_QR), for a phone's camera.
#pragma once

#include <string>
#include <vector>

// A QR code's modules, row by row, each row as wide as there are rows; true
// is dark.
using QrModules = std::vector<std::vector<bool>>;

// Whether this build draws QR codes.
bool qrBuiltIn();

// text's QR code (bytes as they are, medium error correction), or none
// when the build has no encoder or text does not fit one.
QrModules qrEncode(const std::string& text);

// The modules inside a quiet zone of 4 light modules, two rows to a line of
// Unicode half blocks: "█" both dark, "▀" the upper, "▄" the lower, " "
// neither.
std::vector<std::string> qrLines(const QrModules& modules);

// text's code as lines for a terminal, each coloured dark on light
// whatever the terminal's own colours, or "" when there is none.
std::string qrTerminalText(const std::string& text);
