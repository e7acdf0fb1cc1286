// Whether the page draws Chinese text with real glyphs. Without a CJK font both browsers draw
// every such character as the same empty box, which screenshots show and no text query notices.
// The function runs inside the page (playwright's evaluate, WebDriver's executeScript), so it
// must not refer to anything outside itself. Answers a list of problems, empty when all is well.
export function chineseGlyphProblems() {
  const font = `20px ${getComputedStyle(document.body).fontFamily}`;
  const draw = (text) => {
    const canvas = document.createElement("canvas");
    canvas.width = 48;
    canvas.height = 32;
    const context = canvas.getContext("2d");
    context.font = font;
    context.fillStyle = "#000";
    context.fillText(text, 4, 24);
    return Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data).join(",");
  };
  // A code point of a private-use plane: no font has it, so it shows what "missing" looks like.
  const missing = draw("\u{10FFFD}");
  const blank = draw("");
  const problems = [];
  const drawn = {};
  for (const character of ["账", "号", "额", "度"]) {
    drawn[character] = draw(character);
    if (drawn[character] === blank) problems.push(`${character} draws nothing`);
    if (drawn[character] === missing) problems.push(`${character} draws the missing-glyph box`);
  }
  // Boxes are alike; real glyphs are not.
  if (drawn["账"] === drawn["号"]) problems.push("账 and 号 draw the same shape");
  return problems;
}
