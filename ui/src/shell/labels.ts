// Stored keys to the Turkish texts the user sees. A key missing from its map has no label.

export const regionLabels: Readonly<Record<string, string>> = {
  domestic: "🇹🇷 Yurt İçi",
  import: "🌍 Yurt Dışı",
};

export const phoneStatusLabels: Readonly<Record<string, string>> = {
  in_stock: "Stokta",
  reserved: "Rezerve",
  sold: "Satıldı",
  returned: "İade",
  scrap: "Hurda",
  consigned: "Konsinye",
};

export const purchasePaymentLabels: Readonly<Record<string, string>> = {
  cash: "Nakit",
  pos: "POS",
  transfer: "Havale",
  mixed: "Karma",
};

export const timelineEventLabels: Readonly<Record<string, string>> = {
  acquisition: "Alındı",
  sale: "Satıldı",
  expense: "Masraf",
  part: "Parça değişimi",
  warranty_return: "Garanti dönüşü",
  return: "İade",
  reservation: "Rezervasyon",
};
