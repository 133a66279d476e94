// The service's own windows: the gallery of installed characters (moving
// previews), the audio settings and the training to the user's voice.
#pragma once

#include <QPoint>

class CharacterService;
class QWidget;

QWidget *makeGallery(CharacterService *service, QPoint at);
QWidget *makeAudioSheet(CharacterService *service);
// "Entrenar mi voz": each command recorded a few times, then learnt.
QWidget *makeVoiceTraining(CharacterService *service, QWidget *parent);
