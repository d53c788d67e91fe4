import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Check, Pencil, ShieldQuestion, Sparkles } from "lucide-react";
import { invoke, messageOf } from "../../bridge";
import { Badge, Button, classNames, cosmeticGradeByValue, Input, RegionBadge, useSingleSave, useUiStore } from "../../shell";
import { batteryHealthLabel, brandProfileFor, toneBadgeClasses } from "../rules";
import { GradePicker, RegionPicker } from "../components";
import { keepDigits } from "../purchase/form";
import { loadTickedChecks, type PhoneDetail } from "./data";
import { buildQualityArgs, canSaveQuality, qualityBattery, qualityBatteryValid, ticksFromStored, type QualityEdit } from "./quality";

const pill = "inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[11px] font-medium";

function editFrom(phone: PhoneDetail): QualityEdit {
  return {
    grade: phone.cosmetic_grade,
    region: phone.region ?? "domestic",
    battery: phone.battery_health === null ? "" : String(phone.battery_health),
    ticks: {},
  };
}

function changedUnderneath(before: PhoneDetail, now: PhoneDetail): boolean {
  return (
    before.id !== now.id ||
    before.cosmetic_grade !== now.cosmetic_grade ||
    before.region !== now.region ||
    before.battery_health !== now.battery_health
  );
}

/** The phone's grade, battery, region and quality checks, with their edit. */
export function PhoneQualityCard({ phone }: { phone: PhoneDetail }) {
  const client = useQueryClient();
  const toast = useUiStore((s) => s.toast);
  const profile = brandProfileFor(phone.brand_name);
  const checks = useQuery({ queryKey: ["phone-checks", phone.id], queryFn: () => loadTickedChecks(phone.id) });
  const stored = checks.data ?? [];
  const [editing, setEditing] = useState(false);
  const [edit, setEdit] = useState<QualityEdit>(() => editFrom(phone));
  const { saving, run } = useSingleSave();

  // A phone changed underneath (another phone, or a save elsewhere) ends the edit. A reload that
  // brings the same values back keeps it.
  const [editFor, setEditFor] = useState(phone);
  if (changedUnderneath(editFor, phone)) {
    setEditFor(phone);
    setEditing(false);
    setEdit(editFrom(phone));
  }

  const startEdit = () => {
    setEdit({ ...editFrom(phone), ticks: ticksFromStored(stored, profile) });
    setEditing(true);
  };

  const save = async () => {
    if (!canSaveQuality(edit, profile, saving)) return;
    await run(async () => {
      try {
        await invoke("update_phone_quality", { args: buildQualityArgs(phone, edit, profile) });
        await client.invalidateQueries();
        setEditing(false);
        toast({ kind: "success", title: "Telefon kalitesi güncellendi" });
      } catch (reason) {
        toast({ kind: "error", title: `Kaydedilemedi: ${messageOf(reason)}` });
      }
    });
  };

  const grade = phone.cosmetic_grade ? cosmeticGradeByValue[phone.cosmetic_grade] : undefined;
  const battery = qualityBattery(edit.battery);

  return (
    <section className="rounded-[8px] border border-border p-3" data-testid="quality-card">
      <div className="mb-2 flex items-center gap-2">
        <Sparkles size={14} className="text-accent" />
        <span className="text-[13px] font-semibold">Telefon Kalitesi</span>
        {!editing && (
          // An edit started before the stored ticks arrive would save them all as unticked.
          <Button variant="outline" size="sm" className="ml-auto h-6" disabled={checks.isPending} onClick={startEdit}>
            <Pencil size={12} />
            Düzenle
          </Button>
        )}
      </div>
      {!editing ? (
        <div className="flex flex-wrap gap-1.5">
          {grade ? (
            <Badge variant="primary">
              {grade.label} Kozmetik · {grade.description}
            </Badge>
          ) : (
            <Badge variant="warning">Kozmetik girilmemiş</Badge>
          )}
          {phone.battery_health !== null ? (
            <span className={classNames(pill, toneBadgeClasses[batteryHealthLabel(phone.battery_health).tone])}>
              Pil %{phone.battery_health} · {batteryHealthLabel(phone.battery_health).label}
            </span>
          ) : (
            profile.showBatteryHealth && <Badge variant="warning">Pil bilgisi eksik</Badge>
          )}
          {phone.region ? <RegionBadge region={phone.region} /> : <Badge variant="warning">Menşei girilmemiş</Badge>}
          {profile.checks.map((check) =>
            stored.includes(check.key) ? (
              <Badge key={check.key} variant="success">
                <Check size={11} />
                {check.label}
              </Badge>
            ) : check.critical ? (
              <Badge key={check.key} variant="neutral">
                <ShieldQuestion size={11} className="text-warning" />
                {check.label}?
              </Badge>
            ) : null,
          )}
        </div>
      ) : (
        <div className="flex flex-col gap-2">
          <GradePicker compact value={edit.grade} onChange={(g) => setEdit((e) => ({ ...e, grade: g }))} />
          <div className="flex items-center gap-2">
            <div className="flex-1">
              <RegionPicker value={edit.region} onChange={(r) => setEdit((e) => ({ ...e, region: r }))} />
            </div>
            {profile.showBatteryHealth && (
              <Input
                className={classNames("h-8 w-20", !qualityBatteryValid(battery) && "border-destructive")}
                inputMode="numeric"
                placeholder="Pil %"
                value={edit.battery}
                onChange={(ev) => {
                  const text = keepDigits(ev.target.value, 3);
                  setEdit((e) => ({ ...e, battery: text }));
                }}
              />
            )}
          </div>
          {profile.checks.length > 0 && (
            <div className="grid grid-cols-2 gap-1">
              {profile.checks.map((check) => {
                const ticked = edit.ticks[check.key] === true;
                return (
                  <button
                    key={check.key}
                    type="button"
                    aria-pressed={ticked}
                    onClick={() => setEdit((e) => ({ ...e, ticks: { ...e.ticks, [check.key]: !ticked } }))}
                    className={classNames(
                      "flex h-7 items-center gap-1.5 rounded-[6px] border px-2 text-left text-[11px]",
                      ticked ? "border-success bg-success/10 text-success" : "border-border-strong text-fg-muted",
                    )}
                  >
                    <Check size={12} className={ticked ? undefined : "opacity-30"} />
                    {check.label}
                  </button>
                );
              })}
            </div>
          )}
          <div className="flex justify-end gap-2">
            <Button variant="ghost" size="sm" onClick={() => setEditing(false)}>
              Vazgeç
            </Button>
            <Button size="sm" disabled={!canSaveQuality(edit, profile, saving)} onClick={() => void save()}>
              {saving ? "Kaydediliyor…" : "Kaydet"}
            </Button>
          </div>
        </div>
      )}
    </section>
  );
}
