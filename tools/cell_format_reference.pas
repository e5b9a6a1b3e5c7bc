{ Reference values for script/cell_formats (the built-in "FORMAT"): run once
  with the Free Pascal compiler and keep the output as
  tests/fixtures/cell_format_reference.txt. No test runs it (see the header of
  tools/pascal_reference.pas for installing the compiler):

    fpc -O1 tools/cell_format_reference.pas -FE/tmp && /tmp/cell_format_reference \
        > tests/fixtures/cell_format_reference.txt

  Every line is tab-separated: "FORMAT", the format as the built-in receives
  it, the value text, the run time's result. The program applies the
  compiler's own Format to the printf-style pattern that the format stands
  for (given beside it below), to the value read with Val, or to the whole
  number read with StrToIntDef (default 0) for "%d"; a trailing "z" turns
  every blank of the result into "0". Value texts are mantissa "e" exponent,
  so that both sides read exactly the same double. }
program cell_format_reference;

{$mode objfpc}{$H+}

uses
  SysUtils;

var
  Seed: LongWord = 20241214;

function NextRandom(Range: LongInt): LongInt;
begin
  Seed := Seed * 1103515245 + 12345;
  Result := LongInt((Seed shr 1) mod LongWord(Range));
end;

function ValueText(I: Integer): string;
const
  Fixed: array[0..15] of string = ('0', '3.14159', '-2.5', '125e-3', '-125e-3', '2675e-3', '1005e-3',
    '5e-2', '99995e-2', '-21e-4', '1e15', '123456789e3', '1e20', '-0', '-31205622447349999e-9',
    '1234567891234567e-4');
begin
  if I <= High(Fixed) then
    Result := Fixed[I]
  else
    Result := IntToStr(NextRandom(19999999) - 9999999) + 'e' + IntToStr(NextRandom(16) - 9);
end;

function IntegerText(I: Integer): string;
const
  Fixed: array[0..8] of string = ('42', '-7', '0', '3.7', '2147483647', '-2147483648', '$FF', ' 12', 'x');
begin
  if I <= High(Fixed) then
    Result := Fixed[I]
  else
    Result := IntToStr(NextRandom(2000000001) - 1000000000);
end;

procedure Line(const Ours, Value, R: string);
begin
  WriteLn('FORMAT' + #9 + Ours + #9 + Value + #9 + R);
end;

procedure Float(const Ours, Pattern: string; ZeroFill: Boolean);
var
  I, Code: Integer;
  V: string;
  D: Double;
  E: Extended;
  R: string;
begin
  for I := 0 to 59 do
  begin
    V := ValueText(I);
    Val(V, D, Code);
    E := D;
    try
      R := Format(Pattern, [E]);
      if ZeroFill then
        R := StringReplace(R, ' ', '0', [rfReplaceAll]);
    except
      on Ex: Exception do
        R := '';
    end;
    Line(Ours, V, R);
  end;
end;

procedure Whole(const Ours, Pattern: string; ZeroFill: Boolean);
var
  I: Integer;
  V, R: string;
begin
  for I := 0 to 29 do
  begin
    V := IntegerText(I);
    R := Format(Pattern, [StrToIntDef(V, 0)]);
    if ZeroFill then
      R := StringReplace(R, ' ', '0', [rfReplaceAll]);
    Line(Ours, V, R);
  end;
end;

begin
  DefaultFormatSettings.DecimalSeparator := '.';
  DefaultFormatSettings.ThousandSeparator := ',';
  Float('%8.3f', '%8.3f', False);
  Float('%0.1f', '%0.1f', False);
  Float('%5.2f%%', '%5.2f%%', False);
  Float('%6.1fz', '%6.1f', True);
  Float('2', '%0.2f', False);
  Float('%8.3', '%8.3f', False);
  Float('4', '%0.4f', False);
  Float('%.0f', '%.0f', False);
  Float('%.2n', '%.2n', False);
  Float('%.4E', '%.4e', False);
  Whole('%d', '%d', False);
  Whole('%8d', '%8d', False);
  Whole('%6dz', '%6d', True);
  Whole('%.5d', '%.5d', False);
end.
