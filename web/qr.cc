/*
 * Makes a QR code with libqrencode and draws it with half-block characters. qrTerminalText leads:
 * qrEncode gives the grid of modules, qrLines pairs its rows into lines, and an empty grid ends in
 * empty text.
 */
#include "web/qr.h"

#if VANTREL_WEB_QR
#include <qrencode.h>
#endif

namespace {

constexpr int QUIET = 4;

}  // namespace

#if VANTREL_WEB_QR

bool qrBuiltIn() { return true; }

QrModules qrEncode(const std::string& text) {
  QRcode* code = QRcode_encodeData(static_cast<int>(text.size()),
                                   reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M);
  if (code == nullptr) return {};
  const auto width = static_cast<size_t>(code->width);
  QrModules modules(width, std::vector<bool>(width));
  // The lowest bit of a data byte is the module's colour; the other bits are libqrencode's notes
  // on its kind.
  for (size_t y = 0; y < width; ++y)
    for (size_t x = 0; x < width; ++x) modules[y][x] = (code->data[y * width + x] & 1) != 0;
  QRcode_free(code);
  return modules;
}

#else

bool qrBuiltIn() { return false; }

QrModules qrEncode(const std::string&) { return {}; }

#endif

std::vector<std::string> qrLines(const QrModules& modules) {
  const int size = static_cast<int>(modules.size());
  const int side = size + 2 * QUIET;
  // Coordinates count the quiet zone, and anything outside the code is light. So an odd side may
  // ask one row too far: 21 modules make a side of 29, and the last pair is rows 28 and 29.
  auto dark = [&](int y, int x) {
    y -= QUIET;
    x -= QUIET;
    return y >= 0 && y < size && x >= 0 && x < size &&
           modules[static_cast<size_t>(y)][static_cast<size_t>(x)];
  };
  std::vector<std::string> lines;
  for (int y = 0; y < side; y += 2) {
    std::string line;
    for (int x = 0; x < side; ++x) {
      const bool upper = dark(y, x);
      const bool lower = dark(y + 1, x);
      line += upper && lower ? "\u2588" : upper ? "\u2580" : lower ? "\u2584" : " ";
    }
    lines.push_back(line);
  }
  return lines;
}

std::string qrTerminalText(const std::string& text) {
  const QrModules modules = qrEncode(text);
  if (modules.empty()) return "";
  std::string out;
  // Black on white (bright white where the terminal has it), each line on
  // its own, so that nothing else takes the colours.
  for (const std::string& line : qrLines(modules)) out += "\x1b[30;47;107m" + line + "\x1b[0m\n";
  return out;
}
