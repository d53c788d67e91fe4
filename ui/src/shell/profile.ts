import { invoke } from "../bridge";

/** The shop's details as "firma.json" keeps them. */
export interface ShopProfile {
  companyName: string;
  ownerName: string;
  phone: string;
  city: string;
  completed: boolean;
}

export const emptyShopProfile: ShopProfile = {
  companyName: "",
  ownerName: "",
  phone: "",
  city: "",
  completed: false,
};

/** Reads the stored profile; a failure passes to the caller unchanged, as one message string. */
export function getShopProfile(): Promise<ShopProfile> {
  return invoke<ShopProfile>("get_shop_profile");
}

/** Saves the profile; answers it as the native side stored it (trimmed and cut). */
export function saveShopProfile(profile: ShopProfile): Promise<ShopProfile> {
  return invoke<ShopProfile>("save_shop_profile", { profile });
}
