import QtQuick

// The candidate songs of the live attempt as track cards (the model keeps the first 20), each
// with its certainty as a confidence and the line of when and how it was heard.
CardList {
    objectName: "liveSuggestions"
}
