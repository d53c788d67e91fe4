import { useEffect, useRef, useState } from "react";
import { getShopProfile, type ShopProfile } from "../profile";
import { ShopProfileForm } from "../setup/ShopProfileForm";
import { AppShell } from "./AppShell";
import { SplashScreen } from "./SplashScreen";
import { Toaster } from "./Toaster";

type Gate = { state: "waiting" } | { state: "form" } | { state: "frame"; profile: ShopProfile };

/**
 * Asks for the shop profile once per start and shows the first-run form until it is completed,
 * then the frame; it never goes back. A failed read counts as an empty, uncompleted profile.
 */
export function RootGate() {
  const [gate, setGate] = useState<Gate>({ state: "waiting" });
  const asked = useRef(false);

  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    getShopProfile().then(
      (profile) => setGate(profile?.completed === true ? { state: "frame", profile } : { state: "form" }),
      () => setGate({ state: "form" }),
    );
  }, []);

  return (
    <>
      {gate.state === "form" && <ShopProfileForm onDone={(profile) => setGate({ state: "frame", profile })} />}
      {gate.state === "frame" && <AppShell />}
      <Toaster />
      <SplashScreen />
    </>
  );
}
