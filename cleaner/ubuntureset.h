// The Ubuntu NIC resetter: every NIC brought up by the interfaces file gets
// a DHCP stanza instead of its old one.
#pragma once

void UBUNTU_chgdhcp();
