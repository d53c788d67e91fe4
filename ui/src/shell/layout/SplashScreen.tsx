import { useEffect, useState } from "react";
import { classNames } from "../classNames";
import { logoUrl } from "../logo";

export const SPLASH_FADE_AT_MS = 650;
export const SPLASH_GONE_AT_MS = 950;

/** The start-up cover: shown at every start, fading at 650 ms and gone at 950 ms. */
export function SplashScreen() {
  const [phase, setPhase] = useState<"shown" | "fading" | "gone">("shown");
  useEffect(() => {
    const fade = setTimeout(() => setPhase("fading"), SPLASH_FADE_AT_MS);
    const gone = setTimeout(() => setPhase("gone"), SPLASH_GONE_AT_MS);
    return () => {
      clearTimeout(fade);
      clearTimeout(gone);
    };
  }, []);
  if (phase === "gone") return null;
  return (
    <div
      data-testid="splash"
      className={classNames(
        "fixed inset-0 z-[70] flex flex-col items-center justify-center gap-3 bg-bg transition-opacity duration-300",
        phase === "fading" && "opacity-0",
      )}
    >
      <img src={logoUrl} alt="KIVO ZADUVA" draggable={false} className="h-20 w-20" />
      <div className="text-[18px] font-semibold tracking-widest">KIVO ZADUVA</div>
      <div className="text-[12px] text-fg-muted">Telefon Alım Satım Yönetim Sistemi</div>
    </div>
  );
}
