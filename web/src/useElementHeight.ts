import { useEffect, useRef, useState, type RefObject } from "react";

// The current inner height of an element, followed with a ResizeObserver; the virtual lists use it
// to know how many rows are visible. Until the element is measured (and where the page has no
// ResizeObserver, as in tests) the given height stands in.
export function useElementHeight(initialHeight: number): [RefObject<HTMLDivElement | null>, number] {
  const element = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(initialHeight);

  useEffect(() => {
    const observed = element.current;
    if (observed === null || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setHeight(observed.clientHeight));
    observer.observe(observed);
    return () => observer.disconnect();
  }, []);

  return [element, height];
}
