import { describe, expect, test } from "vitest";
import { normalizeFileName, taggedFileName, uploaderFileName } from "./storedNames";

describe("normalizeFileName", () => {
  test.each([
    ["My Report (Final) 2024.PDF", "my-report-final-2024.pdf"],
    ["my-file_v2.txt", "myfilev2.txt"],
    [" Résumé  2.docx", "-rsum-2.docx"],
    ["Notes 1.TXT", "notes-1.txt"],
    ["Photo 1.jpg", "photo-1.jpg"],
    ["photo  1.JPG", "photo-1.jpg"],
    // Letters outside ASCII go while the stem keeps an ASCII letter or no letter was lost.
    ["Résumé отчёт.pdf", "rsum-.pdf"],
    ["2024.pdf", "2024.pdf"],
    ["2024 - 1.pdf", "2024-1.pdf"],
    // When only letters of other scripts told the name apart, the stem is the 64-bit FNV-1a
    // hash of the lower-cased name (UTF-8) in hex; the extension stays.
    ["Ωμέγα", "b88fe622cd0a7680"],
    ["Ωμέγα.txt", "b71dd4c3d7521f56.txt"],
    ["日本語 ファイル.png", "9fc120902c5332e1.png"],
    ["Отчёт.pdf", "38f8f032b2ff9a39.pdf"],
    ["ОТЧЁТ.PDF", "38f8f032b2ff9a39.pdf"],
    ["Счёт.pdf", "dc4b84f549dec106.pdf"],
    ["отчёт 1.pdf", "f27ddb6f7bad4632.pdf"],
    ["договор 1.pdf", "f27566e016c4e142.pdf"],
    ["2024 отчёт.pdf", "74cf548428595bff.pdf"],
    ["2024 счёт.pdf", "b7c8dfb2c466f6b4.pdf"],
    ["नमस्ते दुनिया.txt", "4a889b92d36806c9.txt"],
    ["报告 2024.docx", "56a9eb769512dd94.docx"],
    // Nothing but dots and hyphens left: the tag alone, never "", "." or "..".
    ["é.", "5feb511c1dfb49dd"],
    ["..é", "745596a68636de59"],
    // Characters whose lower case is an ASCII letter survive as that letter.
    ["\u212Aelvin.txt", "kelvin.txt"],
    ["\u0130stanbul.txt", "istanbul.txt"],
    ["ÄÖÜ ß.txt", "58bbd503c6400b2c.txt"],
    // Emoji (outside the basic plane) go entirely.
    ["party 🎉 time.txt", "party-time.txt"],
    // Every blank of the white-space set, alone or in runs, is one "-"; nothing is trimmed.
    ["a\tb\nc\u000bd\u000ce\rf g", "a-b-c-d-e-f-g"],
    ["a\u00a0b\u1680c\u2000d\u200ae\u2028f\u2029g", "a-b-c-d-e-f-g"],
    ["a\u202fb\u205fc\u3000d\ufeffe", "a-b-c-d-e"],
    ["\t \u3000a \u00a0\n", "-a-"],
    // Neighbours of the set are not blanks: zero-width space, next line, Mongolian vowel separator.
    ["a\u200bb\u0085c\u180ed", "abcd"],
    // The hyphen goes first, so the blanks around it make one run.
    ["a - b", "a-b"],
    ["...", "f7d93e17ec4b1219"],
    ["", "cbf29ce484222325"],
  ])("%j -> %j", (name, stored) => {
    expect(normalizeFileName(name)).toBe(stored);
  });
});

describe("taggedFileName", () => {
  // The tag is the 64-bit FNV-1a hash of the name exactly as picked (UTF-8), case and all.
  test.each([
    ["report.pdf", "Report.pdf", "report-13d412807cfdf087.pdf"],
    ["report.pdf", "report.pdf", "report-8e31a9982d292027.pdf"],
    ["docs", "docs", "docs-dc47fd6761f51d72"],
    ["-a.pdf", "Счёт a.pdf", "-a-1b49b3df1cebe058.pdf"],
    ["38f8f032b2ff9a39.pdf", "ОТЧЁТ.PDF", "38f8f032b2ff9a39-2a48c6f377724c01.pdf"],
    ["38f8f032b2ff9a39.pdf", "Отчёт.pdf", "38f8f032b2ff9a39-c5b2e2adab4b1459.pdf"],
  ])("%j picked as %j -> %j", (stored, picked, tagged) => {
    expect(taggedFileName(stored, picked)).toBe(tagged);
  });
});

describe("uploaderFileName", () => {
  // The tagged name, then the same hash of the uploader's id, before the extension.
  test.each([
    ["report.pdf", "Report.pdf", "UserA0000000000000001", "report-13d412807cfdf087-fedfb3b7bd13f756.pdf"],
    ["report.pdf", "Report.pdf", "UserB0000000000000002", "report-13d412807cfdf087-c97fa1024c36f616.pdf"],
    ["docs", "docs", "UserB0000000000000002", "docs-dc47fd6761f51d72-c97fa1024c36f616"],
    [
      "38f8f032b2ff9a39.pdf",
      "Отчёт.pdf",
      "UserA0000000000000001",
      "38f8f032b2ff9a39-c5b2e2adab4b1459-fedfb3b7bd13f756.pdf",
    ],
  ])("%j picked as %j by %s -> %j", (stored, picked, uploader, name) => {
    expect(uploaderFileName(stored, picked, uploader)).toBe(name);
  });
});
