#pragma once
// The packed records of the object view: the page object (an element of the
// page-object list) and the vector object, whose 231 bytes are the same in
// memory and in the vector stream. Their layouts are fixed by static_asserts.
// Pointer fields are 32-bit arena addresses: the point array and the extra
// bytes of a vector object and the data block of a page object live in the
// guest-memory arena, so that block programs and scripts see the same numbers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/short_string.h"
#include "platform/x86/arena.h"
#include "platform/canvas/color.h"

namespace drawing {

using foundation::ShortString;
using platform::TColor;

#pragma pack(push, 1)

// One point of a vector object, in page units.
struct TObjvPonto {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const TObjvPonto&, const TObjvPonto&) = default;
};

// A page object: a rectangle the owner paints through OnDesenha.
struct TObjvObjeto {
    std::int32_t x1, y1, x2, y2;   // with the scroll origin added, not normalised
    std::int16_t tipo;             // type code chosen by the owner
    ShortString<43> titulo;
    std::int16_t estadoVinculo;    // state of the container in which it shows; -1 any
    std::uint8_t oculto;           // 1 hides the object
    std::int32_t conteiner;        // index of the containing page object; -1 none
    ShortString<50> texto;
    std::int16_t borda;
    TColor corFrente;
    TColor corFundo;
    std::uint32_t dados;           // data block of the view's Tamanho bytes; 0 none
    std::int16_t pagina;           // page (layer)
    std::uint8_t reservado137;
    std::int16_t estadoProprio;    // the object's own current state; -1 none
    std::uint8_t reservado140;
};

// A vector object (kinds and defaults in objv_vectors.cpp).
struct TObjvVetorial {
    std::int32_t tipo;             // kind
    std::int32_t subTipo;          // sub-kind (kinds 1 and 7 above all)
    TColor corLinha;               // pen colour; also text and scale colour
    TColor corFundo;               // fill colour
    TColor corFundo2;              // gradient start; the brush while inactive
    std::int32_t estiloPincel;     // 0 solid, 1 clear, 2..7 hatches
    std::int32_t estiloLinha;      // 0 solid .. 7 clear
    std::int32_t larguraLinha;     // page units
    std::int32_t numPontos;
    std::int32_t pagina;
    std::uint32_t pontos;          // arena address of numPontos points
    std::int32_t tamExtra;         // extra bytes
    std::uint32_t extra;           // arena address of the extra bytes
    ShortString<30> visivel;       // "0" hides the object in presentation mode
    std::uint8_t naFrente;         // drawn after the page objects
    std::uint8_t reservado84;
    std::uint8_t tipoGradiente;    // 0..4
    std::uint8_t gradiente;        // non-zero: gradient fill
    std::int32_t ligaObjetoA;      // link ends: vector-object indices, -1 none
    std::int32_t ligaObjetoB;
    std::int32_t ligaPinoA;
    std::int32_t ligaPinoB;
    std::int32_t ligaLadoA;        // 0 input side, 1 output side
    std::int32_t ligaLadoB;
    std::int32_t entradas;         // block pins
    std::int32_t saidas;
    std::int32_t marcaBloco;
    ShortString<31> texto2;
    ShortString<31> texto3;
    std::int32_t indiceProprio;    // own index when serialised singly; block number
    std::uint8_t alimenta;
    std::int32_t grupo;            // 0 = not grouped
    std::int32_t inativo;          // 1: brush takes corFundo2
    std::uint8_t reservado200[12];
    std::uint8_t vinculadoEstado;  // belongs to a page object; never streamed
    std::int32_t estiloMoldura;    // 3D rectangle frame style
    std::int32_t objetoPagina;     // owning page object; -1 none
    std::int16_t estado;           // state of the owning page object in which it shows
    double angulo;                 // rotation in degrees
};

#pragma pack(pop)

static_assert(sizeof(TObjvPonto) == 8);
static_assert(sizeof(TObjvObjeto) == 140);
static_assert(offsetof(TObjvObjeto, tipo) == 16);
static_assert(offsetof(TObjvObjeto, titulo) == 18);
static_assert(offsetof(TObjvObjeto, estadoVinculo) == 62);
static_assert(offsetof(TObjvObjeto, oculto) == 64);
static_assert(offsetof(TObjvObjeto, conteiner) == 65);
static_assert(offsetof(TObjvObjeto, texto) == 69);
static_assert(offsetof(TObjvObjeto, borda) == 120);
static_assert(offsetof(TObjvObjeto, corFrente) == 122);
static_assert(offsetof(TObjvObjeto, corFundo) == 126);
static_assert(offsetof(TObjvObjeto, dados) == 130);
static_assert(offsetof(TObjvObjeto, pagina) == 134);
static_assert(offsetof(TObjvObjeto, estadoProprio) == 137);

inline constexpr std::int32_t kTamanhoVetorial = 231;
static_assert(sizeof(TObjvVetorial) == kTamanhoVetorial);
static_assert(offsetof(TObjvVetorial, subTipo) == 4);
static_assert(offsetof(TObjvVetorial, corLinha) == 8);
static_assert(offsetof(TObjvVetorial, corFundo) == 12);
static_assert(offsetof(TObjvVetorial, corFundo2) == 16);
static_assert(offsetof(TObjvVetorial, estiloPincel) == 20);
static_assert(offsetof(TObjvVetorial, estiloLinha) == 24);
static_assert(offsetof(TObjvVetorial, larguraLinha) == 28);
static_assert(offsetof(TObjvVetorial, numPontos) == 32);
static_assert(offsetof(TObjvVetorial, pagina) == 36);
static_assert(offsetof(TObjvVetorial, pontos) == 40);
static_assert(offsetof(TObjvVetorial, tamExtra) == 44);
static_assert(offsetof(TObjvVetorial, extra) == 48);
static_assert(offsetof(TObjvVetorial, visivel) == 52);
static_assert(offsetof(TObjvVetorial, naFrente) == 83);
static_assert(offsetof(TObjvVetorial, reservado84) == 84);
static_assert(offsetof(TObjvVetorial, tipoGradiente) == 85);
static_assert(offsetof(TObjvVetorial, gradiente) == 86);
static_assert(offsetof(TObjvVetorial, ligaObjetoA) == 87);
static_assert(offsetof(TObjvVetorial, ligaObjetoB) == 91);
static_assert(offsetof(TObjvVetorial, ligaPinoA) == 95);
static_assert(offsetof(TObjvVetorial, ligaPinoB) == 99);
static_assert(offsetof(TObjvVetorial, ligaLadoA) == 103);
static_assert(offsetof(TObjvVetorial, ligaLadoB) == 107);
static_assert(offsetof(TObjvVetorial, entradas) == 111);
static_assert(offsetof(TObjvVetorial, saidas) == 115);
static_assert(offsetof(TObjvVetorial, marcaBloco) == 119);
static_assert(offsetof(TObjvVetorial, texto2) == 123);
static_assert(offsetof(TObjvVetorial, texto3) == 155);
static_assert(offsetof(TObjvVetorial, indiceProprio) == 187);
static_assert(offsetof(TObjvVetorial, alimenta) == 191);
static_assert(offsetof(TObjvVetorial, grupo) == 192);
static_assert(offsetof(TObjvVetorial, inativo) == 196);
static_assert(offsetof(TObjvVetorial, reservado200) == 200);
static_assert(offsetof(TObjvVetorial, vinculadoEstado) == 212);
static_assert(offsetof(TObjvVetorial, estiloMoldura) == 213);
static_assert(offsetof(TObjvVetorial, objetoPagina) == 217);
static_assert(offsetof(TObjvVetorial, estado) == 221);
static_assert(offsetof(TObjvVetorial, angulo) == 223);

// The point array of a vector object (nullptr for none).
inline TObjvPonto* PontosDe(const TObjvVetorial& v) {
    return static_cast<TObjvPonto*>(platform::hostPointer(v.pontos));
}
// The extra bytes as text ("" for none).
inline std::string ExtraDe(const TObjvVetorial& v) {
    if (v.extra == 0 || v.tamExtra <= 0) return {};
    return std::string(static_cast<const char*>(platform::hostPointer(v.extra)), std::size_t(v.tamExtra));
}
// Replaces the extra bytes with a copy of `text` in the arena (none for "").
void PoeExtra(TObjvVetorial& v, std::string_view text);
// Frees the point array and the extra bytes and clears their fields.
void LiberaMemoriaVetor(TObjvVetorial& v);
// Point i := (x + dx, y + dy), the array growing to i + 1 points when i is
// past its end. A goto arrow (kind 7, sub-kind 177) with more than 2 points
// ignores a point equal to both of its last two.
void GravaPontoVetor(std::int32_t i, TObjvVetorial& v, std::int32_t x, std::int32_t y, std::int32_t dx,
                     std::int32_t dy);
// More than 1 point and the last two equal.
bool UltimosPontosIguais(const TObjvVetorial& v);
// Drops the last point (freeing the array when it was the only one).
void RemoveUltimoPonto(TObjvVetorial& v);

}  // namespace drawing
