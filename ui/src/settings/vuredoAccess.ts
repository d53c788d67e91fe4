// The mobile access server's desktop commands, as the settings section calls them, and the small
// rules the section applies to what they answer.
import { invoke } from "../bridge";

export interface ServerStatus {
  running: boolean;
  port: number;
  urls: string[];
  fingerprint: string | null;
  deviceCount: number;
  mdnsHost: string | null;
}

export interface PairingInvite {
  pin: string;
  expiresInSecs: number;
  /** Drawn natively from the QR modules alone; nothing in it comes from the network. */
  qrSvg: string;
  payload: string;
}

export interface PairedDevice {
  id: number;
  name: string;
  platform: string | null;
  created_at: string;
  last_seen_at: string | null;
  last_ip: string | null;
}

export const serverStatus = () => invoke<ServerStatus>("server_status");
export const serverStart = (port: number | null) => invoke<null>("server_start", { port });
export const serverStop = () => invoke<null>("server_stop");
export const serverNewPairing = () => invoke<PairingInvite>("server_new_pairing");
export const serverCancelPairing = () => invoke<null>("server_cancel_pairing");
export const serverListDevices = () => invoke<PairedDevice[]>("server_list_devices");
export const serverRevokeDevice = (deviceId: number) => invoke<null>("server_revoke_device", { deviceId });
export const serverRegenerateCertificate = () => invoke<string>("server_regenerate_certificate");

/** What the port field keeps of a typed text: its digits, in order. */
export function portDigits(text: string): string {
  return text.replace(/[^0-9]/g, "");
}

/** The port the field names, or null when it is empty or outside 1024–65535. */
export function portOf(text: string): number | null {
  if (!/^[0-9]+$/.test(text)) return null;
  const port = Number(text);
  return port >= 1024 && port <= 65535 ? port : null;
}

/** "5:00" for 300 seconds: the minutes, then the seconds as two digits. */
export function countdownText(seconds: number): string {
  const left = Math.max(0, Math.floor(seconds));
  return `${Math.floor(left / 60)}:${String(left % 60).padStart(2, "0")}`;
}

/** The grey line under a device's name: platform, last connection and, when known, the address. */
export function deviceDetail(device: PairedDevice): string {
  const seen = ` · son bağlantı ${device.last_seen_at ?? "hiç"}`;
  const ip = device.last_ip ? ` · ${device.last_ip}` : "";
  return `${device.platform ?? "bilinmeyen cihaz"}${seen}${ip}`;
}
