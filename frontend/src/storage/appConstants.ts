/** Local-storage keys of the page and the product's name in capitals (root collection of the store). */
export const AppConstants = Object.freeze({
  SOFT_USER: "orvane.softuser",
  APP_COMPANY: "orvane.appcompany",
  APP_COMPANY_DETAIL: "orvane.appcompany1",
  APP_NAME: "ORVANE",
  APP_THEME: "orvane.theme",
} as const);
