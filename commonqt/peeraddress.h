#pragma once
// A peer as the host shows and counts it: an IPv4 client that reached a dual-stack server
// as an IPv4-mapped IPv6 address is the same peer, in dotted form.
#include <QHostAddress>
#include <QString>

inline QString PeerAddressText(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : address.toString();
}
