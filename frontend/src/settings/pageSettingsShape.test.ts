// The page's settings types (pageSettings.ts) as the type checker sees them hold exactly the
// fields of the settings shape that the shell validates with (config/page-settings.json):
// groups as objects, every field as text, optional exactly where the shape says so.
import { readFileSync } from "node:fs";
import path from "node:path";
import ts from "typescript";
import { expect, it } from "vitest";

interface ShapeField {
  name: string;
  kind: string;
  optional?: boolean;
}
interface Shape {
  groups: { name: string; fields: ShapeField[] }[];
  fields: ShapeField[];
}

/** A property as compared: text or an object of properties, and whether it may be absent. */
interface Property {
  optional: boolean;
  type: "text" | "other" | Record<string, Property>;
}

const shapeFile = path.resolve(import.meta.dirname, "../../../config/page-settings.json");
const typesFile = path.resolve(import.meta.dirname, "pageSettings.ts");

function fromShape(shape: Shape): Record<string, Property> {
  const fields = (list: ShapeField[]) =>
    Object.fromEntries(list.map((f): [string, Property] => [f.name, { optional: f.optional === true, type: "text" }]));
  return {
    ...Object.fromEntries(
      shape.groups.map((g): [string, Property] => [g.name, { optional: false, type: fields(g.fields) }]),
    ),
    ...fields(shape.fields),
  };
}

function fromTypes(): Record<string, Property> {
  const program = ts.createProgram([typesFile], {
    strict: true,
    noEmit: true,
    target: ts.ScriptTarget.ES2022,
    lib: ["lib.es2022.d.ts", "lib.dom.d.ts"],
  });
  const checker = program.getTypeChecker();
  const source = program.getSourceFile(typesFile);
  const declaration = source?.statements.find(
    (s): s is ts.InterfaceDeclaration => ts.isInterfaceDeclaration(s) && s.name.text === "PageSettings",
  );
  if (!declaration) throw new Error("no interface PageSettings in pageSettings.ts");
  const describe = (type: ts.Type): Record<string, Property> =>
    Object.fromEntries(
      checker.getPropertiesOfType(type).map((symbol): [string, Property] => {
        const propertyType = checker.getNonNullableType(checker.getTypeOfSymbolAtLocation(symbol, declaration));
        const optional = (symbol.flags & ts.SymbolFlags.Optional) !== 0;
        if ((propertyType.flags & ts.TypeFlags.String) !== 0) return [symbol.name, { optional, type: "text" }];
        if ((propertyType.flags & ts.TypeFlags.Object) !== 0) {
          return [symbol.name, { optional, type: describe(propertyType) }];
        }
        return [symbol.name, { optional, type: "other" }];
      }),
    );
  return describe(checker.getTypeAtLocation(declaration.name));
}

it("PageSettings has the fields of the settings shape", () => {
  const shape = JSON.parse(readFileSync(shapeFile, "utf8")) as Shape;
  expect(fromTypes()).toEqual(fromShape(shape));
  // Building a TypeScript program takes seconds on a loaded machine.
}, 30_000);
