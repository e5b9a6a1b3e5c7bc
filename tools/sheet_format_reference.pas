{ Reference values for what a sheet cell shows under its format
  (spreadsheet/sheet_cell_format.cpp): run once with the Free Pascal compiler
  and keep the output as tests/fixtures/sheet_format_reference.txt. No test
  runs it (see the header of tools/pascal_reference.pas for installing the
  compiler):

    fpc -O1 tools/sheet_format_reference.pas -FE/tmp && /tmp/sheet_format_reference \
        > tests/fixtures/sheet_format_reference.txt

  Every line is tab-separated: "CELL", the format, the cell's text, the text
  shown (edit view, so "% f" shows the text). The program takes a cell's
  format through the same steps as the sheet, with the compiler's own Format,
  FormatFloat and FormatDateTime: the format upper-cased; an empty or blank
  text shows nothing; the marker "0..." is removed and hides a zero value;
  a format with ":" or "/" (or just "HH" or "DD") is a date-time pattern
  (a zero value under one with "/" shows nothing); a format holding "%%" is
  applied, as written, to the value times 100; another format with "%" is
  applied to the value, one without to FormatFloat; when that raises, the
  format is applied to the text read as an integer (0 when it is none), and
  when that raises too the cell shows nothing. Values are read with Val, so
  the texts below are plain decimal numbers (or no number, which reads as 0).
  Engineering notation, "%CASE" tables, "$" and "hhhh" have tests of their own.
  "%e" and "%g" are given a precision: without one this compiler's 80-bit
  floats print 17 digits where our doubles print 15. }
program sheet_format_reference;

{$mode objfpc}{$H+}

uses
  SysUtils;

function Value(const Text: string): Double;
var
  Code: Integer;
begin
  Val(Text, Result, Code);
  if Code <> 0 then
    Result := 0;
end;

function Shown(const Fmt, Text: string): string;
var
  F, AsPassed, Pattern: string;
  P: Integer;
  V: Double;
  Percent: Boolean;
begin
  Result := '';
  F := UpperCase(Fmt);
  if F = '% F' then
    Exit(Text);
  if Trim(Text) = '' then
    Exit;
  AsPassed := Fmt;
  P := Pos('0...', F);
  if P > 0 then
  begin
    Delete(F, P, 4);
    Delete(AsPassed, Pos('0...', AsPassed), 4);
    if Value(Text) = 0 then
      Exit;
  end;
  if (Pos(':', F) > 0) or (Pos('/', F) > 0) or (Trim(F) = 'HH') or (Trim(F) = 'DD') then
  begin
    if (Text = '') or (Text = '.') then
      Exit;
    V := Value(Text);
    if (V = 0) and (Pos('/', F) > 0) then
      Exit;
    try
      Result := FormatDateTime(F, V);
    except
      Result := '';
    end;
    Exit;
  end;
  V := Value(Text);
  Percent := Pos('%%', AsPassed) > 0;
  if Percent then
    Pattern := AsPassed
  else
    Pattern := F;
  try
    if Percent then
      Result := Format(Pattern, [V * 100])
    else if Pos('%', F) > 0 then
      Result := Format(F, [V])
    else
      Result := FormatFloat(F, V);
  except
    try
      Result := Format(Pattern, [StrToIntDef(Text, 0)]);
    except
      Result := '';
    end;
  end;
end;

const
  Formats: array[0..23] of string = ('%5.1f%%', '0.00', '#,##0.00', '0.0E+00', 'dd/mm/yyyy', 'hh:nn',
    'hh:nn:ss', 'dd/mm/yyyy hh:nn', 'HH', 'dd', '%0.2f', '%8.3f', '%d', '%s', '%n', '%.6e', '%x', '%.10g',
    '0...0.00', '0...%0.1f', '0...%5.1f%%', 'mm/yy', '% f', '%0.1f kW');
  Texts: array[0..13] of string = ('3', '0', '-2.5', '0.125', '1234.5678', '45000', '45000.75', '0.5',
    '-0.0021', 'abc', ' ', '.', '12', '2675e-3');

var
  I, J: Integer;
begin
  DefaultFormatSettings.DecimalSeparator := '.';
  DefaultFormatSettings.ThousandSeparator := ',';
  DefaultFormatSettings.DateSeparator := '/';
  DefaultFormatSettings.TimeSeparator := ':';
  DefaultFormatSettings.ShortDateFormat := 'dd/mm/yyyy';
  for I := Low(Formats) to High(Formats) do
    for J := Low(Texts) to High(Texts) do
      WriteLn('CELL' + #9 + Formats[I] + #9 + Texts[J] + #9 + Shown(Formats[I], Texts[J]));
end.
