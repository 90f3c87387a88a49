// The one module that touches the page interface `window.__QUENBAR__`, which the native shell
// injects before the page's own script runs. Everything else of the page goes through the typed
// functions here, so tests replace the whole native side by installing one fake object.
//
// Events: the page hands its listener function to "plugin:event|listen" as `handler`; the injected
// script keeps it under the listener id that the native side returns and calls it with
// {event, payload} whenever the native side emits that event. "plugin:event|unlisten" {event, id}
// drops it again.

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export type ShellEventHandler = (record: ShellEvent<unknown>) => void;

export interface PageInterface {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  emit(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __QUENBAR__?: PageInterface;
  }
}

export type Unlisten = () => void;

function pageInterface(): PageInterface {
  const bridge = window.__QUENBAR__;
  if (bridge === undefined) {
    throw new Error("page interface missing");
  }
  return bridge;
}

/** Calls a command by name; the promise settles exactly as the native side answered. */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return pageInterface().invoke(cmd, args) as Promise<T>;
  } catch (failure) {
    return Promise.reject(failure instanceof Error ? failure.message : String(failure));
  }
}

/** Subscribes to a native event; the promise gives the function that ends the subscription. */
export async function listen<T>(event: string, handler: (record: ShellEvent<T>) => void): Promise<Unlisten> {
  const wrapped: ShellEventHandler = (record) => handler(record as ShellEvent<T>);
  const id = await invoke<number>("plugin:event|listen", { event, handler: wrapped });
  return () => {
    void invoke<null>("plugin:event|unlisten", { event, id }).catch(() => undefined);
  };
}

export function setResizable(value: boolean): Promise<null> {
  return invoke<null>("plugin:window|set_resizable", { value });
}

export function setMaximizable(value: boolean): Promise<null> {
  return invoke<null>("plugin:window|set_maximizable", { value });
}

export function setMinSize(width: number, height: number): Promise<null> {
  return invoke<null>("plugin:window|set_min_size", { width, height });
}

export function setSize(width: number, height: number): Promise<null> {
  return invoke<null>("plugin:window|set_size", { width, height });
}

export function center(): Promise<null> {
  return invoke<null>("plugin:window|center", {});
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

/** The native open dialog: null when cancelled, one path, or an array of paths with `multiple`. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", { options });
}

export type DragDropType = "enter" | "over" | "drop" | "leave";

export interface DragDropPayload {
  type: DragDropType;
  paths?: string[];
  position?: { x: number; y: number };
}

const DRAG_EVENTS: ReadonlyArray<[string, DragDropType]> = [
  ["drag-enter", "enter"],
  ["drag-over", "over"],
  ["drag-drop", "drop"],
  ["drag-leave", "leave"],
];

interface NativeDragPayload {
  paths?: string[];
  position?: { x: number; y: number };
}

/**
 * Files dragged over the webview. The native side sends four events; this turns them into one
 * subscription whose single unsubscribe function ends all four.
 */
export async function onDragDropEvent(handler: (record: { payload: DragDropPayload }) => void): Promise<Unlisten> {
  const unlistens = await Promise.all(
    DRAG_EVENTS.map(([event, type]) =>
      listen<NativeDragPayload | null>(event, (record) => {
        const native = record.payload ?? {};
        const payload: DragDropPayload = { type };
        if (native.paths !== undefined) payload.paths = native.paths;
        if (native.position !== undefined) payload.position = native.position;
        handler({ payload });
      }),
    ),
  );
  return () => {
    for (const unlisten of unlistens) unlisten();
  };
}
