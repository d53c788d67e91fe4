import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { QueryClientProvider } from "@tanstack/react-query";
import { MemoryRouter, useLocation } from "react-router";
import { createQueryClient } from "../../shell/queryClient";
import { useUiStore } from "../../shell";
import { deferred, installFakeBridge, type Answer } from "../../test/fakeBridge";
import { answerSql, type SelectRoute } from "../../test/sqlAnswers";
import { axeViolations, dialogRules } from "../../test/axe";
import { PhoneDrawer } from "./PhoneDrawer";
import type { PhoneDetail } from "./data";

const user = userEvent.setup({ delay: null });
const startValues = useUiStore.getState();

const phone: PhoneDetail = {
  id: 5,
  imei1: "352099001761481",
  imei2: null,
  brand_id: 1,
  brand_name: "Apple",
  model_name: "iPhone 13",
  color: "Mavi",
  storage_gb: 128,
  serial_no: null,
  cosmetic_grade: "İyi",
  battery_health: 88,
  status: "in_stock",
  region: "domestic",
  notes: "kutulu",
  warranty_until: null,
  etiket_numarasi: "A-1",
  current_acquisition_id: 9,
  total_cost: 1462345,
  purchase_price: 1450000,
};

let location = "";
function LocationProbe() {
  const here = useLocation();
  location = `${here.pathname} ${JSON.stringify(here.state)}`;
  return null;
}

interface Options {
  detail?: Partial<PhoneDetail>;
  routes?: SelectRoute[];
  commands?: Answer;
}

function openCard({ detail = {}, routes = [], commands = () => null }: Options = {}) {
  useUiStore.setState(startValues, true);
  const row = { ...phone, ...detail };
  const bridge = installFakeBridge(
    answerSql(
      [
        ...routes,
        ["v_phone_cost c WHERE", [row]],
        ["FROM phone_checks", [{ check_key: "face_id_ok" }]],
        ["FROM expenses", [{ id: 31, acquisition_id: 9, category: "Ekran", amount: 12345, date: "2024-05-03 10:00:00" }]],
        [
          "v_phone_timeline",
          [{ phone_id: 5, date: "2024-05-03 10:00:00", event_type: "expense", ref_id: 31, amount: 12345, note: "Ekran" }],
        ],
      ],
      commands,
    ),
  );
  const client = createQueryClient();
  const invalidated = vi.spyOn(client, "invalidateQueries");
  render(
    <QueryClientProvider client={client}>
      <MemoryRouter initialEntries={["/telefonlar"]}>
        <PhoneDrawer />
        <LocationProbe />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  act(() => useUiStore.getState().openPhoneDrawer(row.id));
  const keys = () => invalidated.mock.calls.map((c) => JSON.stringify(c[0]?.queryKey ?? "all"));
  return { bridge, keys };
}

const lastToast = () => useUiStore.getState().toasts.at(-1);

afterEach(() => {
  vi.useRealTimers();
});

describe("PhoneDrawer", { timeout: 30_000 }, () => {
  it("shows the phone's header, the money strip and its quality, masked in privacy mode", async () => {
    openCard();
    expect(screen.getByText("Yükleniyor…")).toBeInTheDocument();
    expect(await screen.findByTestId("card-title")).toHaveTextContent("Apple iPhone 13128GB Mavi");
    const strip = screen.getByTestId("money-strip");
    expect(strip).toHaveTextContent("Alış₺14.500Masraf₺123,45Toplam Maliyet₺14.623,45");
    expect(screen.getByText("İyi Kozmetik · Az kullanılmış")).toBeInTheDocument();
    expect(screen.getByText("Pil %88 · İyi")).toBeInTheDocument();
    // Ticked and critical-unticked checks; a plain unticked one is not listed.
    expect(await screen.findByText("Face ID Çalışıyor")).toBeInTheDocument();
    expect(screen.getByText("iCloud Çıkışı Yapıldı?")).toBeInTheDocument();
    expect(screen.queryByText(/True Tone Aktif/)).toBeNull();
    act(() => useUiStore.getState().togglePrivacyMode());
    expect(within(strip).getAllByText("********")).toHaveLength(3);
    // The expenses keep their figures.
    expect(screen.getByTestId("round-expenses")).toHaveTextContent("₺123,45");
    await user.click(screen.getByRole("tab", { name: "Zaman Çizelgesi" }));
    expect(await screen.findByTestId("timeline")).toHaveTextContent("Masraf₺123,45");
  });

  it("saves an IMEI of five digits, and Escape in the field closes only the edit", async () => {
    const { bridge, keys } = openCard();
    await user.click(await screen.findByLabelText("IMEI'yi düzenle"));
    const field = screen.getByPlaceholderText("15 haneli IMEI");
    expect(field).toHaveValue("352099001761481");
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByPlaceholderText("15 haneli IMEI")).toBeNull();
    expect(useUiStore.getState().phoneDrawerId).toBe(5);
    await user.click(screen.getByLabelText("IMEI'yi düzenle"));
    await user.clear(screen.getByPlaceholderText("15 haneli IMEI"));
    await user.type(screen.getByPlaceholderText("15 haneli IMEI"), "12a345{Enter}");
    await waitFor(() => expect(lastToast()).toMatchObject({ kind: "success", title: "IMEI güncellendi" }));
    expect(bridge.callsOf("update_phone_imei")[0].args).toEqual({ phoneId: 5, imei1: "12345" });
    expect(keys()).toEqual(['["phone-detail",5]', '["phones"]']);
  });

  it("sends an emptied IMEI as none, and a tag taken elsewhere comes back as the message", async () => {
    const { bridge } = openCard({
      commands: (cmd) => {
        if (cmd === "update_phone_tag") throw 'Etiket numarası "B-2" başka bir telefonda kullanılıyor.';
        return null;
      },
    });
    await user.click(await screen.findByLabelText("IMEI'yi düzenle"));
    await user.clear(screen.getByPlaceholderText("15 haneli IMEI"));
    await user.click(screen.getByLabelText("Kaydet"));
    await waitFor(() => expect(bridge.callsOf("update_phone_imei")[0]?.args).toEqual({ phoneId: 5, imei1: null }));
    await user.click(screen.getByLabelText("Etiket numarasını düzenle"));
    await user.clear(screen.getByPlaceholderText("Örn: A-154"));
    await user.type(screen.getByPlaceholderText("Örn: A-154"), "  B-2 {Enter}");
    await waitFor(() =>
      expect(lastToast()).toMatchObject({
        kind: "error",
        title: 'Kaydedilemedi: Etiket numarası "B-2" başka bir telefonda kullanılıyor.',
      }),
    );
    expect(bridge.callsOf("update_phone_tag")[0].args).toEqual({ phoneId: 5, etiketNumarasi: "B-2" });
    expect(screen.getByPlaceholderText("Örn: A-154")).toHaveValue("  B-2 ");
  });

  it("closes a dialog over it on Escape while it stays, then closes itself", async () => {
    openCard();
    await user.click(await screen.findByRole("button", { name: "IMEI" }));
    expect(screen.getByText("IMEI Kopyala")).toBeInTheDocument();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByText("IMEI Kopyala")).toBeNull();
    expect(useUiStore.getState().phoneDrawerId).toBe(5);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(useUiStore.getState().phoneDrawerId).toBeNull();
  });

  it.each([
    ["the phone's title", {}, "Apple iPhone 13"],
    ["Telefon kartı for a phone with no brand or model", { brand_name: null, model_name: null }, "Telefon kartı"],
  ])("is a modal dialog named by %s, holding the focus from its opener's until it closes", async (_name, detail, name) => {
    // The list row the card was opened from.
    const opener = document.body.appendChild(document.createElement("button"));
    try {
      opener.focus();
      openCard({ detail });
      const card = screen.getByRole("dialog", { name: "Telefon kartı" });
      expect(card).toHaveAttribute("aria-modal", "true");
      expect(document.activeElement).toBe(card);
      await screen.findByTestId("card-title");
      expect(screen.getByRole("dialog", { name })).toBe(card);
      expect(await axeViolations(dialogRules)).toEqual({});
      // The card of another phone takes the focus in its turn, and still gives it back to the row.
      act(() => useUiStore.getState().openPhoneDrawer(6));
      expect(document.activeElement).toBe(screen.getByRole("dialog"));
      expect(document.activeElement).not.toBe(card);
      await user.keyboard("{Escape}");
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(document.activeElement).toBe(opener);
    } finally {
      opener.remove();
    }
  });

  it("starts afresh on the first tab when another phone is opened", async () => {
    openCard();
    await user.click(await screen.findByRole("tab", { name: "Zaman Çizelgesi" }));
    expect(screen.getByRole("tab", { name: "Zaman Çizelgesi" })).toHaveAttribute("aria-selected", "true");
    act(() => useUiStore.getState().openPhoneDrawer(6));
    await waitFor(() => expect(screen.getByRole("tab", { name: "Özet" })).toHaveAttribute("aria-selected", "true"));
  });

  it("sells through the checkout route", async () => {
    openCard();
    await user.click(await screen.findByRole("button", { name: "Sat" }));
    expect(useUiStore.getState().phoneDrawerId).toBeNull();
    expect(location).toBe('/satislar {"mode":"checkout","phoneId":5}');
  });

  it("offers no sale for a sold phone", async () => {
    openCard({ detail: { status: "sold" } });
    await screen.findByTestId("card-title");
    expect(screen.queryByRole("button", { name: "Sat" })).toBeNull();
  });

  it.each([
    ["a buy-back, whose phone stays", [{ id: 5, status: "sold" }], "Alış kaydı silindi; telefon önceki turuna döndü."],
    ["the only purchase, which takes the phone", [], "Telefon kaydı silindi."],
  ])("deletes %s, tells it apart and makes every list and the money stale", async (_name, after, title) => {
    const { bridge, keys } = openCard({ routes: [["SELECT id, status FROM phones", after]] });
    await user.click(await screen.findByRole("button", { name: "Sil" }));
    await user.click(screen.getByRole("button", { name: "Kalıcı Olarak Sil" }));
    await waitFor(() => expect(useUiStore.getState().phoneDrawerId).toBeNull());
    expect(bridge.callsOf("delete_purchase")[0].args).toEqual({ acquisitionId: 9 });
    expect(lastToast()).toMatchObject({ kind: "success", title });
    expect(keys()).toEqual(
      expect.arrayContaining([
        '["purchases"]',
        '["phones"]',
        '["phone-counts"]',
        '["sale-stock"]',
        '["till-entries-raw"]',
        '["dashboard-kpis"]',
      ]),
    );
  });

  it("keeps the delete dialog open with the refusal", async () => {
    openCard({
      commands: (cmd) => {
        if (cmd === "delete_purchase") throw "Bu alışa bağlı satış var; önce satışı silin.";
        return null;
      },
    });
    await user.click(await screen.findByRole("button", { name: "Sil" }));
    await user.click(screen.getByRole("button", { name: "Kalıcı Olarak Sil" }));
    await waitFor(() =>
      expect(lastToast()).toMatchObject({ kind: "error", title: "Silinemedi: Bu alışa bağlı satış var; önce satışı silin." }),
    );
    expect(screen.getByText("Telefonu Sil")).toBeInTheDocument();
    expect(useUiStore.getState().phoneDrawerId).toBe(5);
  });

  it("keeps the quality edit shut until the stored ticks arrive, then opens it with them", async () => {
    const ticks = deferred<unknown[]>();
    const { bridge } = openCard({ routes: [["FROM phone_checks", () => ticks.promise]] });
    const edit = within(await screen.findByTestId("quality-card")).getByRole("button", { name: "Düzenle" });
    await waitFor(() => expect(bridge.calls.some((c) => String(c.args.query).includes("FROM phone_checks"))).toBe(true));
    expect(edit).toBeDisabled();
    await user.click(edit);
    expect(screen.queryByRole("button", { name: "Face ID Çalışıyor" })).toBeNull();

    ticks.resolve([{ check_key: "face_id_ok" }]);
    await waitFor(() => expect(edit).toBeEnabled());
    await user.click(edit);
    expect(screen.getByRole("button", { name: "Face ID Çalışıyor" })).toHaveAttribute("aria-pressed", "true");
  });

  it("edits the quality with the profile's ticks and invalidates everything", async () => {
    const { bridge, keys } = openCard();
    const edit = within(await screen.findByTestId("quality-card")).getByRole("button", { name: "Düzenle" });
    await waitFor(() => expect(edit).toBeEnabled());
    await user.click(edit);
    expect(screen.getByRole("button", { name: "Face ID Çalışıyor" })).toHaveAttribute("aria-pressed", "true");
    await user.click(screen.getByRole("button", { name: /^Normal/ }));
    await user.click(screen.getByRole("button", { name: "🌍 Yurt Dışı" }));
    await user.click(screen.getByRole("button", { name: "eSIM Sorunsuz" }));
    const battery = screen.getByPlaceholderText("Pil %");
    await user.clear(battery);
    await user.type(battery, "101");
    expect(screen.getByRole("button", { name: "Kaydet" })).toBeDisabled();
    await user.clear(battery);
    await user.type(battery, "79");
    await user.click(screen.getByRole("button", { name: "Kaydet" }));
    await waitFor(() => expect(lastToast()).toMatchObject({ kind: "success", title: "Telefon kalitesi güncellendi" }));
    expect(bridge.callsOf("update_phone_quality")[0].args).toEqual({
      args: { phoneId: 5, cosmeticGrade: "Normal", batteryHealth: 79, region: "import", checks: ["face_id_ok", "esim_ok"] },
    });
    expect(keys()).toContain('"all"');
  });
});

describe("RoundExpenses in the card", () => {
  it("adds an expense with a trimmed category, and refuses 0 silently", async () => {
    const { bridge, keys } = openCard();
    await user.click(await screen.findByRole("button", { name: "Masraf Ekle" }));
    await user.type(screen.getByPlaceholderText("Kargo, Bakım, Ekran…"), "  Kargo ");
    await user.type(screen.getByPlaceholderText("500"), "0");
    await user.click(screen.getByLabelText("Kaydet"));
    expect(bridge.callsOf("plugin:sql|execute")).toHaveLength(0);
    await user.clear(screen.getByPlaceholderText("500"));
    await user.type(screen.getByPlaceholderText("500"), "1.500,50");
    await user.click(screen.getByLabelText("Kaydet"));
    await waitFor(() => expect(lastToast()).toMatchObject({ kind: "success", title: "Masraf eklendi." }));
    const insert = bridge.callsOf("plugin:sql|execute")[0].args;
    expect(String(insert.query)).toContain("INSERT INTO expenses (phone_id, acquisition_id, category, amount)");
    expect(insert.values).toEqual([5, 9, "Kargo", 150050]);
    expect(keys()).toEqual(
      expect.arrayContaining([
        '["phone-expenses",9]',
        '["phone-detail",5]',
        '["phones"]',
        '["phone-timeline",5]',
        '["sale-stock"]',
        '["till-entries-raw"]',
        '["dashboard-kpis"]',
      ]),
    );
    expect(screen.queryByTestId("expense-line")).toBeNull();
  });

  it("edits an expense from its exact amount and deletes one without asking", async () => {
    const { bridge } = openCard();
    const row = await screen.findByTestId("expense-row");
    await user.click(within(row).getByLabelText("Düzenle"));
    expect(screen.getByPlaceholderText("500")).toHaveValue("123,45");
    expect(screen.getByPlaceholderText("Kargo")).toHaveValue("Ekran");
    await user.click(screen.getByLabelText("Kaydet"));
    await waitFor(() => expect(lastToast()).toMatchObject({ title: "Masraf güncellendi." }));
    expect(bridge.callsOf("plugin:sql|execute")[0].args.values).toEqual([31, "Ekran", 12345]);
    await user.click(within(await screen.findByTestId("expense-row")).getByLabelText("Sil"));
    await waitFor(() => expect(lastToast()).toMatchObject({ title: "Masraf silindi." }));
    const removal = bridge.callsOf("plugin:sql|execute")[1].args;
    expect(String(removal.query)).toContain("SET deleted_at = datetime('now','localtime') WHERE id = $1");
    expect(removal.values).toEqual([31]);
  });
});

describe("people of the card", () => {
  it("shows the seller and the buyer, and saves a seller's number normalised", async () => {
    const { bridge, keys } = openCard({
      routes: [
        ["FROM acquisitions WHERE id", [{ id: 9, contact_name: "Ali Veli", contact_phone: "05321234567", date: "2024-05-01 09:00:00" }]],
        ["FROM sales", [{ id: 2, contact_name: null, contact_phone: null, date: "2024-04-01 09:00:00" }]],
      ],
    });
    await user.click(await screen.findByRole("tab", { name: "Kişiler" }));
    const seller = await screen.findByTestId("contact-acquisition");
    expect(seller).toHaveTextContent("Kimden Alındı");
    expect(seller).toHaveTextContent("0532 123 45 67");
    expect(within(seller).getByRole("button", { name: "WhatsApp" })).toBeInTheDocument();
    const buyer = screen.getByTestId("contact-sale");
    expect(buyer).toHaveTextContent("İsim girilmemiş");
    expect(buyer).toHaveTextContent("Numara girilmemiş");
    await user.click(within(seller).getByRole("button", { name: "Düzenle" }));
    const number = screen.getByPlaceholderText("0532 123 45 67");
    await user.clear(number);
    await user.type(number, "+90 (555) 000-00-00");
    expect(number).toHaveValue("+90 555 0000000");
    await user.click(screen.getByRole("button", { name: "Kaydet" }));
    await waitFor(() => expect(lastToast()).toMatchObject({ title: "Kişi bilgileri güncellendi" }));
    expect(bridge.callsOf("update_contact_info")[0].args).toEqual({
      args: { kind: "acquisition", id: 9, name: "Ali Veli", phone: "05550000000" },
    });
    expect(keys()).toEqual(['["person-acquisition"]', '["person-sale"]', '["sales"]']);
  });

  it("starts every edit from the stored values, so text left with Vazgeç is never saved", async () => {
    const { bridge } = openCard({
      routes: [
        ["FROM acquisitions WHERE id", [{ id: 9, contact_name: "Ali Veli", contact_phone: "05321234567", date: "2024-05-01 09:00:00" }]],
      ],
    });
    await user.click(await screen.findByRole("tab", { name: "Kişiler" }));
    const seller = await screen.findByTestId("contact-acquisition");
    await user.click(within(seller).getByRole("button", { name: "Düzenle" }));
    await user.clear(within(seller).getByPlaceholderText("Ad Soyad"));
    await user.type(within(seller).getByPlaceholderText("Ad Soyad"), "Yanlış Kişi");
    await user.clear(within(seller).getByPlaceholderText("0532 123 45 67"));
    await user.type(within(seller).getByPlaceholderText("0532 123 45 67"), "0999");
    await user.click(within(seller).getByRole("button", { name: "Vazgeç" }));
    expect(seller).toHaveTextContent("Ali Veli");

    await user.click(within(seller).getByRole("button", { name: "Düzenle" }));
    expect(within(seller).getByPlaceholderText("Ad Soyad")).toHaveValue("Ali Veli");
    expect(within(seller).getByPlaceholderText("0532 123 45 67")).toHaveValue("05321234567");
    await user.click(within(seller).getByRole("button", { name: "Kaydet" }));
    await waitFor(() => expect(lastToast()).toMatchObject({ title: "Kişi bilgileri güncellendi" }));
    expect(bridge.callsOf("update_contact_info")[0].args).toEqual({
      args: { kind: "acquisition", id: 9, name: "Ali Veli", phone: "05321234567" },
    });
  });
});
