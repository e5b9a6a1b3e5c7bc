{ Reference values for foundation/pascal_format: run once with the Free Pascal
  compiler and keep the output as tests/fixtures/pascal_format_reference.txt.
  No test runs it, so neither ./run.sh nor ./test.sh installs the compiler;
  install it first (Debian 12, as root or with sudo):

    apt-get install fpc

    fpc -O1 tools/pascal_reference.pas -FE/tmp && /tmp/pascal_reference \
        > tests/fixtures/pascal_format_reference.txt

  Every line is tab-separated: a kind, the inputs, the result (or "ERROR" and
  the exception's message). Format arguments are written "type:value" joined
  by "|": i = 32-bit integer, I = 64-bit integer, d = double, s = text,
  p = pointer.

  Settings: the program sets the short date format to dd/mm/yyyy with "/" as
  date separator and otherwise keeps the compiler's defaults. "SET" lines
  change a setting for the lines after them; the tests apply them as well.
  "TODAY" gives the date the values were made on (two-digit years and
  partial dates depend on it).

  Where our module differs on purpose from this compiler (it runs 80-bit
  extended floats, whose default precision for %e/%g is 17 digits, where our
  doubles take 15), the case gives the compiler an explicit ".15" and records
  the text our module receives: the FORMAT line then carries our format first
  and the one given to the compiler second. }
program pascal_reference;

{$mode objfpc}{$H+}

uses
  SysUtils;

var
  Strs: array[0..15] of AnsiString;
  Exts: array[0..15] of Extended;
  Ints64: array[0..15] of Int64;
  Args: array of TVarRec;

procedure Emit(const Line: string);
begin
  WriteLn(Line);
end;

procedure ParseArgs(const Spec: string);
var
  Rest, Item, Kind, Value: string;
  P, N, Code: Integer;
  D: Double;
  L: LongInt;
  Q: Int64;
begin
  SetLength(Args, 0);
  Rest := Spec;
  N := 0;
  while Rest <> '' do
  begin
    P := Pos('|', Rest);
    if P = 0 then
    begin
      Item := Rest;
      Rest := '';
    end
    else
    begin
      Item := Copy(Rest, 1, P - 1);
      Delete(Rest, 1, P);
    end;
    Kind := Copy(Item, 1, 1);
    Value := Copy(Item, 3, Length(Item));
    SetLength(Args, N + 1);
    case Kind[1] of
      'i':
        begin
          Val(Value, L, Code);
          Args[N].VType := vtInteger;
          Args[N].VInteger := L;
        end;
      'I':
        begin
          Val(Value, Q, Code);
          Ints64[N] := Q;
          Args[N].VType := vtInt64;
          Args[N].VInt64 := @Ints64[N];
        end;
      'd':
        begin
          Val(Value, D, Code);
          Exts[N] := D;
          Args[N].VType := vtExtended;
          Args[N].VExtended := @Exts[N];
        end;
      's':
        begin
          Strs[N] := Value;
          Args[N].VType := vtAnsiString;
          Args[N].VAnsiString := Pointer(Strs[N]);
        end;
      'p':
        begin
          Val(Value, Q, Code);
          Args[N].VType := vtPointer;
          Args[N].VPointer := Pointer(PtrUInt(Q));
        end;
    end;
    Inc(N);
  end;
end;

procedure Fmt2(const Ours, Theirs, ArgSpec: string);
var
  R: string;
begin
  ParseArgs(ArgSpec);
  try
    R := Format(Theirs, Args);
  except
    on E: Exception do
      R := 'ERROR' + #9 + E.Message;
  end;
  Emit('FORMAT' + #9 + Ours + #9 + ArgSpec + #9 + R);
end;

procedure Fmt(const F, ArgSpec: string);
begin
  Fmt2(F, F, ArgSpec);
end;

function Dbl(const S: string): Double;
var
  Code: Integer;
begin
  Val(S, Result, Code);
end;

procedure F2S(const V: string);
begin
  Emit('FLOATTOSTR' + #9 + V + #9 + FloatToStr(Dbl(V)));
end;

procedure F2SF(const V: string; Kind: Char; Prec, Digits: Integer);
var
  FF: TFloatFormat;
  E: Extended;
begin
  case Kind of
    'g': FF := ffGeneral;
    'e': FF := ffExponent;
    'f': FF := ffFixed;
    'n': FF := ffNumber;
  else
    FF := ffCurrency;
  end;
  E := Dbl(V);
  Emit('FLOATTOSTRF' + #9 + V + #9 + Kind + #9 + IntToStr(Prec) + #9 + IntToStr(Digits) + #9 +
       FloatToStrF(E, FF, Prec, Digits));
end;

procedure FF(const F, V: string);
var
  R: string;
begin
  try
    R := FormatFloat(F, Dbl(V));
  except
    on E: Exception do
      R := 'ERROR' + #9 + E.Message;
  end;
  Emit('FORMATFLOAT' + #9 + F + #9 + V + #9 + R);
end;

procedure FDT(const F, V: string);
var
  R: string;
begin
  try
    R := FormatDateTime(F, Dbl(V));
  except
    on E: Exception do
      R := 'ERROR' + #9 + E.Message;
  end;
  Emit('FORMATDATETIME' + #9 + F + #9 + V + #9 + R);
end;

procedure S2D(const S: string);
var
  D: TDateTime;
begin
  if TryStrToDate(S, D) then
    Emit('STRTODATE' + #9 + S + #9 + FormatFloat('0.##########', D))
  else
    Emit('STRTODATE' + #9 + S + #9 + 'ERROR');
end;

procedure S2DT(const S: string);
var
  D: TDateTime;
begin
  if TryStrToDateTime(S, D) then
    Emit('STRTODATETIME' + #9 + S + #9 + FormatFloat('0.##########', D))
  else
    Emit('STRTODATETIME' + #9 + S + #9 + 'ERROR');
end;

procedure SetSep(const Decimal, Thousand: Char);
begin
  DefaultFormatSettings.DecimalSeparator := Decimal;
  DefaultFormatSettings.ThousandSeparator := Thousand;
  if Thousand = #0 then
    Emit('SET' + #9 + 'separators' + #9 + Decimal + #9 + 'none')
  else
    Emit('SET' + #9 + 'separators' + #9 + Decimal + #9 + Thousand);
end;

procedure SetDateFormat(const F: string; Sep: Char);
begin
  DefaultFormatSettings.ShortDateFormat := F;
  DefaultFormatSettings.DateSeparator := Sep;
  Emit('SET' + #9 + 'shortdate' + #9 + F + #9 + Sep);
end;

procedure Values;
const
  Floats: array[0..39] of string = (
    '0', '1', '-1', '0.1', '0.5', '1.5', '2.5', '-2.5', '0.125', '1.005', '0.285',
    '123.456', '-123.456', '1234567.891', '1e15', '1e16', '123456789012345678',
    '1e20', '1e21', '1.5e-5', '0.0001', '0.00001', '0.000012345', '1e-10',
    '3.14159265358979', '2.718281828459045', '1e300', '-1e-300', '100', '1000000',
    '0.3', '0.7', '99.995', '9.995', '0.045', '1.45', '12345.6789', '-0.0005',
    '4.35', '1234.5');
var
  I: Integer;
begin
  for I := Low(Floats) to High(Floats) do
    F2S(Floats[I]);
  for I := Low(Floats) to High(Floats) do
  begin
    F2SF(Floats[I], 'g', 15, 0);
    F2SF(Floats[I], 'g', 4, 0);
    F2SF(Floats[I], 'e', 6, 2);
    F2SF(Floats[I], 'f', 15, 2);
    F2SF(Floats[I], 'f', 15, 0);
    F2SF(Floats[I], 'n', 15, 2);
    F2SF(Floats[I], 'm', 15, 2);
  end;
  F2SF('1.5', 'e', 15, 0);
  F2SF('1.5', 'e', 15, 4);
  F2SF('1.5', 'e', 1, 3);
  F2SF('1234.5', 'g', 2, 0);
  F2SF('1234.5', 'g', 1, 0);
  F2SF('0.000123', 'g', 2, 0);
  F2SF('-1234.5', 'm', 15, 2);
  F2SF('-1234.5', 'm', 15, 0);
  F2SF('0.001', 'f', 15, 17);
  F2SF('1.1', 'f', 15, 20);

  { Format: integers }
  Fmt('%d', 'i:42');
  Fmt('%d', 'i:-42');
  Fmt('%5d|', 'i:42');
  Fmt('%-5d|', 'i:42');
  Fmt('%.5d', 'i:42');
  Fmt('%.5d', 'i:-42');
  Fmt('%8.5d', 'i:-42');
  Fmt('%-8.5d|', 'i:-42');
  Fmt('%.1d', 'i:12345');
  Fmt('%d', 'I:9223372036854775807');
  Fmt('%d', 'I:-9223372036854775807');
  Fmt('%u', 'i:42');
  Fmt('%u', 'i:-1');
  Fmt('%u', 'I:-1');
  Fmt('%.4u', 'i:7');
  Fmt('%x', 'i:255');
  Fmt('%X', 'i:-1');
  Fmt('%x', 'I:-1');
  Fmt('%.4x', 'i:255');
  Fmt('%8x|', 'i:48879');
  Fmt('%-8x|', 'i:48879');
  Fmt('%x', 'i:0');
  Fmt('%.20x', 'i:1');
  Fmt('%d %d %d', 'i:1|i:2|i:3');
  Fmt('%1:d %0:d', 'i:1|i:2');
  Fmt('%1:d %d', 'i:1|i:2|i:3');
  Fmt('%:d', 'i:7');
  Fmt('%*d|', 'i:6|i:42');
  Fmt('%-*d|', 'i:6|i:42');
  Fmt('%*.*d|', 'i:8|i:4|i:42');
  Fmt('%*d|', 'i:-6|i:42');
  Fmt('%5-d|', 'i:42');
  Fmt('%d%%', 'i:50');
  Fmt('100%%', '');
  Fmt('%%%d%%', 'i:3');
  Fmt('a%sb', 's:');
  Fmt('[%s]', 's:hello');
  Fmt('[%10s]', 's:hello');
  Fmt('[%-10s]', 's:hello');
  Fmt('[%.3s]', 's:hello');
  Fmt('[%8.3s]', 's:hello');
  Fmt('[%2s]', 's:hello');
  Fmt('%s=%d', 's:x|i:5');
  Fmt('%p', 'p:48879');
  Fmt('%p', 'p:0');

  { Format: floats }
  Fmt('%f', 'd:3.14159');
  Fmt('%.3f', 'd:3.14159');
  Fmt('%.0f', 'd:2.5');
  Fmt('%.0f', 'd:3.5');
  Fmt('%.2f', 'd:1.005');
  Fmt('%.2f', 'd:0.285');
  Fmt('%.2f', 'd:-0.001');
  Fmt('%10.2f|', 'd:-3.14159');
  Fmt('%-10.2f|', 'd:3.14159');
  Fmt('%.2f', 'd:1e20');
  Fmt('%f', 'd:1e300');
  Fmt('%n', 'd:1234567.891');
  Fmt('%.0n', 'd:1234567.891');
  Fmt('%.3n', 'd:-1234567.891');
  Fmt('%n', 'd:123.4');
  Fmt('%n', 'd:-123456');
  Fmt('%m', 'd:1234.5');
  Fmt('%m', 'd:-1234.5');
  Fmt('%.0m', 'd:1234.5');
  Fmt('%.3e', 'd:1234.5');
  Fmt('%.3e', 'd:-0.00012345');
  Fmt('%.1e', 'd:5');
  Fmt('%.3e', 'd:0');
  Fmt2('%e', '%.15e', 'd:1234.5');
  Fmt2('%e', '%.15e', 'd:0.1');
  Fmt('%.10e', 'd:1e-300');
  Fmt('%.4g', 'd:1234.5');
  Fmt('%.4g', 'd:12345.6');
  Fmt('%.3g', 'd:0.000012345');
  Fmt('%.3g', 'd:0.00012345');
  Fmt('%.15g', 'd:0.1');
  Fmt2('%g', '%.15g', 'd:0.1');
  Fmt2('%g', '%.15g', 'd:1e20');
  Fmt2('%g', '%.15g', 'd:123456789012345678');
  Fmt2('%g', '%.15g', 'd:-2.5');
  Fmt2('%g', '%.15g', 'd:1.5e-5');
  Fmt('%.1g', 'd:0.25');
  Fmt('%12.4f|', 'd:-2.5');
  Fmt('%s %.2f %d', 's:a|d:1.5|i:3');

  { Format: errors }
  Fmt('%d', '');
  Fmt('%d %d', 'i:1');
  Fmt('%d', 's:x');
  Fmt('%d', 'd:1.5');
  Fmt('%f', 'i:3');
  Fmt('%s', 'i:3');
  Fmt('%x', 'd:1');
  Fmt('%p', 'i:1');
  Fmt('%5', 'i:1');
  Fmt('%.', 'i:1');
  Fmt('%-', 'i:1');
  Fmt('%3:d', 'i:1');
  Fmt('%*d', 's:x|i:1');
  Fmt('%1*d', 'i:1|i:1');
  Fmt('%*d', 'i:5');

  { FormatFloat }
  FF('0.00', '3.14159');
  FF('0.00', '1.005');
  FF('0.00', '0.285');
  FF('0.00', '-0.001');
  FF('0.00', '0');
  FF('#.##', '0');
  FF('#.##', '0.5');
  FF('#,##0.00', '1234567.891');
  FF('#,##0.00', '-1234567.891');
  FF('#,##0', '999.5');
  FF('000000', '42');
  FF('#', '0');
  FF('#', '42.5');
  FF('0', '-0.4');
  FF('0.###', '1.5');
  FF('0.000', '1.5');
  FF('00.00', '1.5');
  FF('0.00E+00', '1234.5');
  FF('0.00E-00', '1234.5');
  FF('0.00E+00', '0.00012345');
  FF('0.00E-00', '0.00012345');
  FF('##0.0E+0', '12345');
  FF('0.00e+000', '-1234.5');
  FF('0.0E+0', '0');
  FF('"Total: "0.00', '12.5');
  FF('''R$ ''#,##0.00', '1234.5');
  FF('0.00" kg"', '-3');
  FF('0.00;(0.00)', '-12.34');
  FF('0.00;(0.00)', '12.34');
  FF('0.00;(0.00);"zero"', '0');
  FF('0.00;;"zero"', '0');
  FF('0.00;-0.0;', '0');
  FF('0.00;', '-1.5');
  FF('#,##0.00;;', '-1234.5');
  FF('', '1234.5');
  FF('0.00', '1e20');
  FF('0.00E+00', '1e20');
  FF('#,##0', '1e17');
  FF('0.0', '0.05');
  FF('0.0', '0.95');
  FF('0.0', '-0.95');
  FF('0', '0.5');
  FF('0', '1.5');
  FF('0', '2.5');
  FF('0.00', '99.995');
  FF('0.00', '9.995');
  FF('0.00', '0.045');
  FF('0.0', '1.45');
  FF('0.0', '4.35');
  FF('#,##0.####', '12345.6789');
  FF('#,#', '1234567');
  FF('0,000', '12');
  FF('x0x', '5');
  FF('0E', '5');
  FF('0.0E', '5');
  FF('0;1;2;3', '1');
  FF('0.00%', '12.5');
  FF('.00', '0.5');
  FF('#.00', '12.5');
  FF('0.', '12.5');

  SetSep(',', '.');
  F2S('1234.5');
  F2S('0.1');
  F2S('1e20');
  F2SF('1234567.891', 'n', 15, 2);
  F2SF('1234567.891', 'm', 15, 2);
  F2SF('-1234567.891', 'f', 15, 3);
  Fmt('%.2f', 'd:3.14159');
  Fmt('%n', 'd:1234567.891');
  Fmt('%.3e', 'd:1234.5');
  FF('#,##0.00', '1234567.891');
  FF('0.00E+00', '1234.5');
  SetSep('.', ',');
  SetSep('.', #0);
  F2SF('1234567.891', 'n', 15, 2);
  FF('#,##0.00', '1234567.891');
  SetSep('.', ',');
end;

procedure Dates;
var
  I: Integer;
const
  Stamps: array[0..9] of string = (
    '0', '1', '-1', '36526.5', '45000.75', '45291.999999', '45291.9999999', '2.25',
    '-700.25', '73050.0416666667');
  Formats: array[0..33] of string = (
    'dd/mm/yyyy', 'd/m/yy', 'yyyy-mm-dd hh:nn:ss', 'ddd, dd mmm yyyy', 'dddd d mmmm',
    'hh:nn', 'h:n:s', 'hh:nn:ss.zzz', 'h:n:s.z', 'c', 'ddddd', 'dddddd', 't', 'tt',
    'hh:mm', 'h:mm:ss', 'mm/dd', 'hh mm', 'am/pm h', 'h am/pm', 'hh:nn a/p', 'hh:nn ampm',
    'hh:nn AM/PM', '"dd"dd''mm''mm', 'yyyymmdd', 'yy', 'y', 'yyy', 'mmmmm', '[hh]:nn',
    'd "de" mmmm "de" yyyy', 'dd/mm/yyyy "x', '', 'f');
begin
  for I := Low(Stamps) to High(Stamps) do
    FDT('dd/mm/yyyy hh:nn:ss.zzz', Stamps[I]);
  for I := Low(Formats) to High(Formats) do
    FDT(Formats[I], '45291.5625');
  FDT('hh:nn ampm', '45291.0');
  FDT('h am/pm', '45291.0');
  FDT('h am/pm', '45291.99');
  FDT('c', '45291.0');
  FDT('dd/mm/yyyy abc', '45291.0');
  FDT('qwerty', '45291.0');

  S2D('31/12/1999');
  S2D('1/1/2005');
  S2D('31/12/99');
  S2D('1/1/05');
  S2D('1/1/49');
  S2D('1/1/50');
  S2D('29/2/2024');
  S2D('29/2/2023');
  S2D('31/4/2024');
  S2D('0/1/2024');
  S2D('1/13/2024');
  S2D(' 31/12/1999');
  S2D('31/12/1999 ');
  S2D('31 / 12 / 1999');
  S2D('31-12-1999');
  S2D('31/12/1999 10:00');
  S2D('31.12.1999');
  S2D('1/2/3/4');
  S2D('');
  S2D('abc');
  S2D('1/1/10000');
  S2D('1/1/0');
  S2D('1/1/00');
  S2D('01/01/0001');
  S2D('31/12/9999');
  S2D('1/1/99999');
  S2D('/1/2000');
  S2D('1//2000');
  S2D('+1/1/2000');
  S2D('1/1/2000/');
  S2DT('31/12/1999 10:30');
  S2DT('31/12/1999 10:30:15');
  S2DT('31/12/1999 10:30:15.250');
  S2DT('31/12/1999 25:00');
  S2DT('31/12/1999');
  S2DT('10:30');
  S2DT('31/12/1999 10:30 PM');
  S2DT('31/12/1999 12:00 AM');
  S2DT('31/12/1999  10:30');
  S2DT('31/12/99 0:00');
  S2DT('x 10:30');
  SetDateFormat('mm/dd/yyyy', '/');
  S2D('12/31/1999');
  S2D('31/12/1999');
  FDT('ddddd', '36525');
  SetDateFormat('yyyy-mm-dd', '-');
  S2D('1999-12-31');
  S2D('99-12-31');
  FDT('ddddd', '36525');
  FDT('dd/mm/yyyy', '36525');
  SetDateFormat('dd/mm/yyyy', '/');
end;

{ A deterministic sweep of short decimals (the same text is parsed by both
  sides) through the digit-rounding paths. }
procedure Sweep;
var
  Seed: LongWord;
  I: Integer;
  V: string;

  function Next(Limit: LongWord): LongWord;
  begin
    Seed := Seed * 1103515245 + 12345;
    Result := (Seed shr 8) mod Limit;
  end;

begin
  Seed := 20261214;
  for I := 1 to 300 do
  begin
    case Next(4) of
      0: V := IntToStr(Next(1000)) + '.' + Format('%.3d', [Integer(Next(1000))]);
      1: V := IntToStr(Next(100)) + '.' + Format('%.3d', [Integer(Next(1000))]) + '5';
      2: V := '0.' + Format('%.6d', [Integer(Next(1000000))]);
    else
      V := IntToStr(Next(1000000)) + '.' + Format('%.2d', [Integer(Next(100))]) + 'e' + IntToStr(Integer(Next(40)) - 20);
    end;
    if Next(3) = 0 then
      V := '-' + V;
    F2S(V);
    Fmt('%.2f', 'd:' + V);
    Fmt('%.3e', 'd:' + V);
    Fmt('%.4g', 'd:' + V);
    FF('0.00', V);
    FF('#,##0.###', V);
    FF('0.0E+00', V);
  end;
end;

var
  Y, M, D: Word;
begin
  DefaultFormatSettings.ShortDateFormat := 'dd/mm/yyyy';
  DefaultFormatSettings.DateSeparator := '/';
  DecodeDate(Date, Y, M, D);
  Emit('TODAY' + #9 + IntToStr(Y) + #9 + IntToStr(M) + #9 + IntToStr(D));
  Values;
  Sweep;
  Dates;
end.
