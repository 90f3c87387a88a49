// Pure display helpers shared by the views. Numbers and dates follow the Swiss German rules
// ("de-CH"): point as decimal separator, apostrophe-like thousands separator.

/** The text of a rejection: an error object's "message", otherwise the value itself as text. */
export function errorText(failure: unknown): string {
  if (typeof failure === "object" && failure !== null && "message" in failure) {
    return String((failure as { message: unknown }).message);
  }
  return String(failure);
}

/** Joins a remote folder and an entry name; the root "/" gets no second slash. */
export function joinRemotePath(folder: string, name: string): string {
  return folder === "/" ? `/${name}` : `${folder}/${name}`;
}

const SIZE_UNITS = ["B", "KB", "MB", "GB", "TB"] as const;
const ONE_FRACTION = new Intl.NumberFormat("de-CH", { maximumFractionDigits: 1 });
const NO_FRACTION = new Intl.NumberFormat("de-CH", { maximumFractionDigits: 0 });

/** A byte count in binary units; the value stays below 1024 of its unit except in "TB". */
export function formatSize(size: number): string {
  if (size < 1024) return `${size} B`;
  let value = size;
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = value < 10 ? ONE_FRACTION : NO_FRACTION;
  return `${digits.format(value)} ${SIZE_UNITS[unit]}`;
}

/** Bytes per second; nothing at all while there is no speed. */
export function formatSpeed(speed: number): string {
  return speed > 0 ? `${formatSize(speed)}/s` : "";
}

const DATE_PARTS = new Intl.DateTimeFormat("de-CH", {
  day: "2-digit",
  month: "2-digit",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
  hourCycle: "h23",
});

/** "DD.MM.YYYY, HH:MM" in local time, or the empty text for a missing or unreadable date. */
export function formatDate(text: string | null | undefined): string {
  if (text === null || text === undefined || text === "") return "";
  const time = Date.parse(text);
  if (Number.isNaN(time)) return "";
  const parts: Record<string, string> = {};
  for (const part of DATE_PARTS.formatToParts(new Date(time))) parts[part.type] = part.value;
  return `${parts.day}.${parts.month}.${parts.year}, ${parts.hour}:${parts.minute}`;
}

/** Remaining time at the given speed: seconds, then minutes, then hours and minutes. */
export function formatEta(remaining: number, speed: number): string {
  if (remaining <= 0 || speed <= 0) return "";
  const seconds = Math.round(remaining / speed);
  if (seconds < 60) return `${seconds} s`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min`;
  return `${Math.floor(seconds / 3600)} h ${Math.floor((seconds % 3600) / 60)} min`;
}

// Characters that change the direction of the text around them. In a name they can make
// "Rechnung\u202Egpj.exe" read as "Rechnungexe.jpg", so names show each of them as its code.
const BIDI_CONTROLS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/g;

/** A server or local name as the page shows it: bidirectional controls written out as "[U+XXXX]". */
export function visibleName(name: string): string {
  return name.replace(BIDI_CONTROLS, (char) => `[U+${char.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")}]`);
}
