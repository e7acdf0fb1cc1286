import { describe, expect, it } from "vitest";
import type { Announcement } from "../../api/types";
import { bannerPositionText, bannersOf, choosePopup, clampIndex, dismissalKey, linkLabel, localDismissalStore, stepIndex } from "./rules";

const items: Announcement[] = [
  { id: 1, placement: "banner", updated_at: "u1" },
  { id: 2, placement: "popup", updated_at: "u2" },
  { id: 3, placement: "both", updated_at: "u3" },
  { id: 4, placement: "inline" },
];

describe("banners and positions", () => {
  it("keeps banner and both, in list order", () => {
    expect(bannersOf(items).map((item) => item.id)).toEqual([1, 3]);
  });

  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [5, 2, 1],
    [-1, 2, 0],
    [1, 3, 1],
  ])("clampIndex(%i, %i) = %i", (index, count, expected) => {
    expect(clampIndex(index, count)).toBe(expected);
  });

  it.each([
    [0, 2, 1, 1],
    [1, 2, 1, 0],
    [0, 2, -1, 1],
    [2, 3, 1, 0],
    [0, 1, 1, 0],
    [0, 0, 1, 0],
    [7, 3, 1, 0],
  ] as const)("stepIndex(%i, %i, %i) = %i", (index, count, step, expected) => {
    expect(stepIndex(index, count, step)).toBe(expected);
  });

  it("writes the position without blanks", () => {
    expect(bannerPositionText(0, 2)).toBe("1/2");
    expect(bannerPositionText(9, 2)).toBe("2/2");
  });

  it("falls back to the default link text", () => {
    expect(linkLabel({ link_url: "x" })).toBe("查看详情");
    expect(linkLabel({ link_url: "x", link_label: "Go" })).toBe("Go");
  });
});

describe("popup choice", () => {
  it.each([
    [{ id: 7, updated_at: "2026-01-01T00:00:00Z" }, "cvn_desktop-popup_7_2026-01-01T00:00:00Z"],
    [{ id: "a" }, "cvn_desktop-popup_a_"],
  ])("key of %j", (item, key) => {
    expect(dismissalKey(item)).toBe(key);
  });

  it("picks the first popup or both that is not dismissed", () => {
    expect(choosePopup(items, () => false)?.id).toBe(2);
    expect(choosePopup(items, (key) => key === "cvn_desktop-popup_2_u2")?.id).toBe(3);
    expect(choosePopup(items, () => true)).toBeNull();
    expect(choosePopup([items[0]], () => false)).toBeNull();
  });

  it("an edited announcement shows again", () => {
    const store = localDismissalStore(window.localStorage);
    window.localStorage.clear();
    store.add(dismissalKey({ id: 2, updated_at: "u2" }));
    expect(window.localStorage.getItem("cvn_desktop-popup_2_u2")).toBe("1");
    expect(choosePopup([{ id: 2, placement: "popup", updated_at: "u2" }], store.has)).toBeNull();
    expect(choosePopup([{ id: 2, placement: "popup", updated_at: "u2b" }], store.has)?.updated_at).toBe("u2b");
  });

  it("a store that refuses writes forgets without throwing", () => {
    const refusing = { getItem: () => null, setItem: () => { throw new Error("quota"); } };
    const store = localDismissalStore(refusing);
    expect(() => store.add("k")).not.toThrow();
    expect(store.has("k")).toBe(false);
  });
});
