import { useEffect, useRef, useState } from "react";
import { invoke } from "../bridge";
import { Button, Modal } from "../shell";

/**
 * Mounted once beside the root gate: asks once per start what the start had to tell the user (a
 * restore put off for want of room, for one) and shows it until it is acknowledged. A start with
 * nothing to say, or a failed read, shows nothing.
 */
export function StartNotices() {
  const [texts, setTexts] = useState<string[]>([]);
  const asked = useRef(false);

  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    invoke<string[]>("start_notices").then(
      (notices) => setTexts(Array.isArray(notices) ? notices : []),
      () => setTexts([]),
    );
  }, []);

  const close = () => setTexts([]);
  return (
    <Modal open={texts.length > 0} onClose={close} title="Açılış Uyarısı" width={480} footer={<Button onClick={close}>Tamam</Button>}>
      <div className="flex flex-col gap-2">
        {texts.map((text) => (
          <p key={text} className="text-[13px]">
            {text}
          </p>
        ))}
      </div>
    </Modal>
  );
}
