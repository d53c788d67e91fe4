// Where the application keeps its files under a HOME, and how its log lines read.
import fs from 'node:fs';
import path from 'node:path';

export const IDENTIFIER = 'riv.ovadadurav.azo';
export const PRODUCT = 'KIVO ZADUVA';
export const VERSION = '2.0.6';
export const WINDOW_TITLE = 'KIVO ZADUVA \u2022 Telefon Al\u0131m Sat\u0131m Y\u00f6netim Sistemi';

export function dataDir(home) {
  return path.join(home, 'Library', 'Application Support', IDENTIFIER);
}
export function dataLogFile(home) {
  return path.join(dataDir(home), 'logs', 'kivo.log');
}
export function platformLogFile(home) {
  return path.join(home, 'Library', 'Logs', IDENTIFIER, `${PRODUCT}.log`);
}
export function preferencesFile(home) {
  return path.join(home, 'Library', 'Preferences', `${IDENTIFIER}.json`);
}
export function databaseFile(home) {
  return path.join(dataDir(home), 'kivo.db');
}

// The message the setup hook logs once per start.
export function startupMessage(home) {
  return `${PRODUCT} ${VERSION} açılıyor. Kurulum: kayıtsız (kayıtlı sürüm: kayıtsız). Veri klasörü: ${dataDir(home)}`;
}

// One log line: "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message". Returns null for anything else.
export function parseLogLine(line) {
  const m = /^\[(\d{4}-\d{2}-\d{2})\]\[(\d{2}:\d{2}:\d{2})\]\[([A-Z]+)\]\[([^\]]*)\] (.*)$/.exec(line);
  if (!m) return null;
  return { stamp: `${m[1]} ${m[2]}`, level: m[3], target: m[4], message: m[5], line };
}

// The lines of a text file without their line feeds; a missing file has none.
export function readLines(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch {
    return [];
  }
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  return lines;
}

// The start-up lines of a log file, parsed, in file order.
export function startupLines(file, home) {
  const message = startupMessage(home);
  return readLines(file)
    .map(parseLogLine)
    .filter((record) => record && record.message === message);
}

// "YYYY-MM-DD HH:MM:SS" of a moment in the shop's time zone, comparable as text with log stamps.
export function shopLocalStamp(date = new Date()) {
  const parts = new Intl.DateTimeFormat('en-CA', {
    timeZone: 'Europe/Istanbul',
    year: 'numeric', month: '2-digit', day: '2-digit',
    hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23',
  }).formatToParts(date);
  const get = (type) => parts.find((p) => p.type === type).value;
  return `${get('year')}-${get('month')}-${get('day')} ${get('hour')}:${get('minute')}:${get('second')}`;
}
