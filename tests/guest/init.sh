#!/bin/sh
# The guest's first process: the USB serial drivers, then the agent that runs
# the programs for the host. The kernel console is ttyS2, the agent's line;
# the host reads only the lines that start with "@@" from it.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
# /run/lock as on every installed system: the programs take their lock files there.
mkdir -p /tmp /run/lock
dmesg -n 1
for m in usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio; do
  insmod /lib/modules/$m.ko || echo "@@fail insmod $m"
done
# The adapter shows up once the xHCI controller has enumerated it.
i=0
while [ ! -e /dev/ttyUSB0 ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
[ -e /dev/ttyUSB0 ] || echo "@@fail no /dev/ttyUSB0"
stty -F /dev/ttyS2 -echo -onlcr -icrnl
/agent.sh </dev/ttyS2 >/dev/ttyS2 2>&1
echo "@@fail agent ended"
poweroff -f
