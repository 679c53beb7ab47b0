// Our own BIOS serial service (software interrupt 14h) for the vantrelb build:
// one entry that takes a register set and carries out the six functions the
// program uses, over the OS serial device of platform/serial_device.h.
//
//   AH   in                               out
//   01h  AL byte, DX port                 AH status           send one byte
//   02h  DX port                          AH status, AL byte  take one received byte
//   19h  CX count, DX port, DS:BX bytes   AH status, CX sent  send a block of bytes
//   1Eh  CX port, DS:BX area (14 bytes)   AH status, area     read the port's block
//   20h  CX port, DS:BX block (14 bytes)  AH status           write the port's block
//   22h  DX port                          AH status, BX count bytes waiting (0 none)
//
// Ports are 0 (COM1, device VANTREL_COM1) and 1 (COM2, VANTREL_COM2). No
// function waits for a byte to come: 02h with nothing received answers at once
// with BIOS_TIMEOUT. 01h and 19h wait only while the OS send queue is full,
// at most BIOS_SEND_WAIT_MS; 19h hands the block to the device in one write
// when it has room (AH BIOS_TIMEOUT when not all of it was taken). The
// service reads no register other than those listed.
//
// Configuration block, kept per port for the life of the process:
//   byte 0   0 in the power-up block (not yet set up), then as written
//   byte 1   the port number in the power-up block, then as written (CX,
//            not this byte, names the port)
//   byte 2   speed code: 0 110, 1 150, 2 300, 3 600, 4 1200, 5 2400,
//            6 4800, 7 9600, 8 19200 baud; any other code runs the line at
//            9600 (the power-up speed) and is kept in the block as written
//   3-13     kept and handed back as written, no effect on the line
// The line itself is always raw 8N1 without flow control.
//
// A port's device is opened by the first 20h for it and stays open, at the
// settings last written, until the process ends; like a BIOS, the service
// never gives the device its earlier settings back. Until then (or while its
// device cannot be opened) 01h, 02h and 22h on the port answer BIOS_TIMEOUT.
// The first device opened registers platform::setInputWaiter, so idleUntil
// sleeps in poll on the device of the port last used.
#pragma once

#include <cstdint>

namespace platform {

struct BiosRegisters {
  uint8_t ah = 0;
  uint8_t al = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  uint8_t* dsBx = nullptr;  // the memory DS:BX stands for (1Eh, 20h)
};

constexpr int BIOS_CONFIG_SIZE = 14;
constexpr int32_t BIOS_SEND_WAIT_MS = 100;

// AH after a call.
constexpr uint8_t BIOS_OK = 0x00;
constexpr uint8_t BIOS_BAD_CALL = 0x01;    // unknown function, port number or missing area
constexpr uint8_t BIOS_LINE_ERROR = 0x0E;  // parity, framing or overrun: the device does not say which
constexpr uint8_t BIOS_TIMEOUT = 0x80;     // no byte, byte not taken, or the port's device is unusable

// Software interrupt 14h.
void biosSerial(BiosRegisters& regs);

}  // namespace platform
